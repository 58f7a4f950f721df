#pragma once

#include <QString>

// Passwords of the plant's users. The plant file may hold a password as plain text
// (handy for a demo plant) or, better, as a salted PBKDF2 hash written by
// `korvel-sim --hash-password`:
//     pbkdf2-sha256$<iterations>$<salt, base64>$<derived key, base64>
namespace SimPassword {

QString hash(const QString &password, int iterations = 20000);
bool isHash(const QString &text);
// Whether `password` matches a hash; false when `hash` is not a valid hash string.
bool verifyHash(const QString &password, const QString &hash);
// Whether `password` equals a plain-text password. Both comparisons take the same time
// wherever the first difference lies.
bool verifyPlain(const QString &password, const QString &plain);

} // namespace SimPassword
