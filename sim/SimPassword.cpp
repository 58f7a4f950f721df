/*
 * Hashes and checks user passwords in the form "scheme$iterations$salt$key", with
 * PBKDF2-HMAC-SHA256 and a 32-byte derived key. hash() writes that form with a fresh 16-byte salt.
 * parse() reads it back, and verifyHash() derives the key again from the stored salt and iteration
 * count and compares the bytes.
 */
#include "sim/SimPassword.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {
// Key length in bytes: the output size of SHA-256, and the exact decoded size parse() demands.
constexpr int KeyLength = 32;
const QLatin1String Scheme("pbkdf2-sha256");

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // Length is not secret; contents are compared without an early exit.
    if (a.size() != b.size())
        return false;
    // Every byte pair is XORed into diff, so diff stays zero only when all bytes match. Two empty
    // arrays compare equal.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

struct Parsed
{
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

bool parse(const QString &text, Parsed &p)
{
    // A valid text has exactly four '$'-separated fields with the scheme first, so an extra '$'
    // anywhere makes it invalid.
    const QStringList parts = text.split(u'$');
    if (parts.size() != 4 || parts[0] != Scheme)
        return false;
    bool ok = false;
    p.iterations = parts[1].toInt(&ok);
    if (!ok || p.iterations < 1 || p.iterations > 10'000'000)
        return false;
    // Strict decoding rejects any non-base64 character instead of skipping it.
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // An empty salt or a key of any length but 32 bytes fails.
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != KeyLength)
        return false;
    p.salt = salt.decoded;
    p.key = key.decoded;
    return true;
}

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              KeyLength);
}
} // namespace

namespace SimPassword {

QString hash(const QString &password, int iterations)
{
    // 16 bytes are filled as four 32-bit words from the system generator.
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    const QByteArray key = derive(password, salt, iterations);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(Scheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool isHash(const QString &text)
{
    Parsed p;
    return parse(text, p);
}

bool verifyHash(const QString &password, const QString &hash)
{
    Parsed p;
    // A hash that does not parse returns false before any key is derived.
    return parse(hash, p) && sameBytes(derive(password, p.salt, p.iterations), p.key);
}

bool verifyPlain(const QString &password, const QString &plain)
{
    // Compares the UTF-8 bytes, so an empty plain password matches only an empty candidate.
    return sameBytes(password.toUtf8(), plain.toUtf8());
}

} // namespace SimPassword
