// Movies come from folders and web servers we do not control: the literal rewrite of the
// web player must survive any bytes.
#include "schema/SwfLevelRewrite.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    const swfrewrite::Result r = swfrewrite::rewriteLevelLiterals(in);
    if (in.startsWith("FWS") && r.data.size() != in.size())
        __builtin_trap(); // an uncompressed movie never changes length
    (void)swfrewrite::readHeader(in);
    return 0;
}
