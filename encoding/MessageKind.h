#pragma once
#include <cstdint>

// The kinds (IpcHead::type) of the messages the library sends, in one place.
// The kinds of received messages (registration reply, pushed policy) are not
// examined.
enum class MessageKind : uint32_t {
    RegisterRequest = 1,
    PolicyState = 3,
    NarrowData = 4,
    WideData = 5,
};
