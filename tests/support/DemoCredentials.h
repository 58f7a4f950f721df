#pragma once

// The demo plant's operator password, as the tests log in with it.
inline constexpr const char kDemoPassword[] = "demo";
