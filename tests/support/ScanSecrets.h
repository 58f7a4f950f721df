#pragma once

// Secrets for runs whose logs scripts/secrets-scan.sh looks through. Each is made so that
// it cannot turn up in a log by chance: a hit is a leak. The script reads the quoted
// texts of this file (and the demo password of DemoCredentials.h) as its list, so a
// secret added here is scanned for everywhere.
inline constexpr const char kScanUserPassword[] = "Zx81-usr-Kq7w";        // an operator's login
inline constexpr const char kScanDispatcherPassword[] = "Zx82-dsp-Mv3p";  // the dispatcher's registration
inline constexpr const char kScanPin[] = "Zx83-pin-Hr5t";                 // the automatic login's PIN
inline constexpr const char kScanGatewayPassword[] = "Zx84-gw+Pw%4j";     // the web gateway (URL-escaped in addresses)
