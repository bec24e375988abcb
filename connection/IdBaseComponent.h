#pragma once
// The common root of every network object.

#include <functional>

namespace tarvex {

class TIdBaseComponent;

// A plain notification with its sender.
using TNotifyEvent = std::function<void(TIdBaseComponent& Sender)>;

class TIdBaseComponent {
public:
    TIdBaseComponent() = default;
    virtual ~TIdBaseComponent() = default;
    TIdBaseComponent(const TIdBaseComponent&) = delete;
    TIdBaseComponent& operator=(const TIdBaseComponent&) = delete;
};

}  // namespace tarvex
