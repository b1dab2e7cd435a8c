// fuzz_target: the libFuzzer entry of one fuzz target, chosen at build time by LANBI_FUZZ_TARGET.
#include "fuzz/fuzz_checks.h"
#include "fuzz/sanitizer_defaults.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr bool sameName(const char* a, const char* b)
{
    return *a == *b && (*a == '\0' || sameName(a + 1, b + 1));
}
// The one target that reaches Qt's JSON reader; the full unwinder costs the others most of their speed.
constexpr bool kReadsJson = sameName(LANBI_FUZZ_TARGET, "reply_decode");

} // namespace

// Read by AddressSanitizer while it starts, before even the C library may be called.
extern "C" const char* __asan_default_options()
{
    return kReadsJson ? kFullUnwindOption : "";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz_checks::Target* const target = fuzz_checks::findTarget(QStringLiteral(LANBI_FUZZ_TARGET));
    if (!target) {
        std::fprintf(stderr, "unknown fuzz target %s\n", LANBI_FUZZ_TARGET);
        std::abort();
    }
    // A real copy: libFuzzer's buffer has no terminating NUL, which every QByteArray of the program has.
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const QString failure = target->check(input);
    if (!failure.isEmpty()) {
        // A broken invariant is a finding like a crash: libFuzzer saves the input when the process aborts.
        std::fprintf(stderr, "%s: %s\n", LANBI_FUZZ_TARGET, failure.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
