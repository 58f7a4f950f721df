#pragma once

// The demo plant's operator password, as the end-to-end tests log in with it.
inline constexpr const char kDemoPassword[] = "demo";
