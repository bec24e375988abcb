#pragma once
// The main window's client area and controls, in pixels at 96 dots per inch, shared by
// every window toolkit so that each draws the same form.

namespace tarvex::detail {

struct Placement {
    int left;
    int top;
    int width;
    int height;
};

constexpr int kClientWidth = 415;
constexpr int kClientHeight = 338;
constexpr Placement kImage1{96, 16, 210, 90};
constexpr Placement kEdit1{8, 120, 401, 24};
// The search field under the URL: Enter opens the results page in the browser.
constexpr Placement kSearchEdit{8, 148, 401, 24};
constexpr Placement kStaticText1{8, 180, 393, 129};
constexpr Placement kEdit2{336, 316, 73, 32};

}  // namespace tarvex::detail
