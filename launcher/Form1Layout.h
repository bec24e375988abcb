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
constexpr int kClientHeight = 310;
constexpr Placement kImage1{96, 16, 210, 90};
constexpr Placement kEdit1{8, 120, 401, 24};
constexpr Placement kStaticText1{8, 152, 393, 129};
constexpr Placement kEdit2{336, 288, 73, 32};

}  // namespace tarvex::detail
