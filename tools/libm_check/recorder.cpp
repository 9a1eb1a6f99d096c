// Loaded with LD_PRELOAD into a program of the show (never linked into one): notes every call
// of the C library's mathematical functions below, deduplicated by function, calling address
// and argument bits, and writes them when the program ends to $QM_LIBM_LOG.PID, one line each:
//     FUNCTION MODULE OFFSET ARG1 ARG2
// with the caller as its module's path and the offset in it, and the arguments as the hex bits
// of doubles (float arguments widened, which is exact; ARG2 0 for one-argument functions).
// Each call goes on to the C library's own function, so the program runs as it would without.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

namespace {

const char* const Names[] = {
    "sin",  "cos",  "tan",  "atan",  "atan2",  "asin",  "acos",  "exp",  "exp2",  "log",  "log2",
    "log10",  "pow",  "hypot",  "fmod",  "sincos", "sinf", "cosf", "tanf", "atanf", "atan2f",
    "asinf", "acosf", "expf", "exp2f", "logf", "log2f", "log10f", "powf", "hypotf", "fmodf",
    "sincosf"};

struct Call {
  uint32_t function;
  uintptr_t site;
  uint64_t a, b;
  bool operator==(const Call&) const = default;
};

struct CallHash {
  size_t operator()(const Call& c) const {
    uint64_t h = (c.function + 1) * 0x9E3779B97F4A7C15ull ^ c.site;
    h = (h ^ c.a) * 0xff51afd7ed558ccdull;
    h = (h ^ c.b) * 0xc4ceb9fe1a85ec53ull;
    return size_t(h ^ (h >> 29));
  }
};

uint64_t Bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

struct Log {
  std::mutex lock;
  std::unordered_set<Call, CallHash> calls;
};
// Made when the library is loaded, before the program's own constructors run, and never freed,
// so that a call from another library's destructor still finds it.
Log& TheLog = *new Log;

// Writes the log as the program ends. A preloaded library is finished last, after the program
// and the libraries it loaded.
struct Writer {
  ~Writer() {
    const char* base = std::getenv("QM_LIBM_LOG");
    if (!base) return;
    std::lock_guard<std::mutex> hold(TheLog.lock);
    const std::string path = std::string(base) + "." + std::to_string(getpid());
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
      std::fprintf(stderr, "libm recorder: cannot write %s\n", path.c_str());
      return;
    }
    for (const Call& c : TheLog.calls) {
      Dl_info info{};
      const char* module = "?";
      uintptr_t offset = c.site;
      if (dladdr(reinterpret_cast<void*>(c.site), &info) && info.dli_fname) {
        module = info.dli_fname;
        offset = c.site - reinterpret_cast<uintptr_t>(info.dli_fbase);
      }
      std::fprintf(out, "%s %s %lx %016llx %016llx\n", Names[c.function], module,
                   static_cast<unsigned long>(offset), static_cast<unsigned long long>(c.a),
                   static_cast<unsigned long long>(c.b));
    }
    std::fclose(out);
  }
} TheWriter;

void Note(uint32_t function, void* site, double a, double b) {
  std::lock_guard<std::mutex> hold(TheLog.lock);
  TheLog.calls.insert(Call{function, reinterpret_cast<uintptr_t>(site), Bits(a), Bits(b)});
}

template <class F>
F Next(const char* name) {
  void* p = dlsym(RTLD_NEXT, name);
  if (!p) {
    std::fprintf(stderr, "libm recorder: no %s in the C library\n", name);
    std::abort();
  }
  F f;
  std::memcpy(&f, &p, sizeof f);
  return f;
}

}  // namespace

#define QM_RECORD(ID, NAME, T, PARAMS, ARGS, A, B)                                   \
  extern "C" T NAME PARAMS {                                                          \
    static const auto next = Next<T(*) PARAMS>(#NAME);                                \
    Note(ID, __builtin_return_address(0), A, B);                                      \
    return next ARGS;                                                                 \
  }
#define QM_ONE(ID, NAME, T) QM_RECORD(ID, NAME, T, (T x), (x), x, 0)
#define QM_TWO(ID, NAME, T) QM_RECORD(ID, NAME, T, (T x, T y), (x, y), x, y)

QM_ONE(0, sin, double) QM_ONE(1, cos, double) QM_ONE(2, tan, double) QM_ONE(3, atan, double)
QM_TWO(4, atan2, double) QM_ONE(5, asin, double) QM_ONE(6, acos, double) QM_ONE(7, exp, double)
QM_ONE(8, exp2, double) QM_ONE(9, log, double) QM_ONE(10, log2, double)
QM_ONE(11, log10, double) QM_TWO(12, pow, double) QM_TWO(13, hypot, double)
QM_TWO(14, fmod, double)
QM_RECORD(15, sincos, void, (double x, double* s, double* c), (x, s, c), x, 0)
QM_ONE(16, sinf, float) QM_ONE(17, cosf, float) QM_ONE(18, tanf, float) QM_ONE(19, atanf, float)
QM_TWO(20, atan2f, float) QM_ONE(21, asinf, float) QM_ONE(22, acosf, float)
QM_ONE(23, expf, float) QM_ONE(24, exp2f, float) QM_ONE(25, logf, float)
QM_ONE(26, log2f, float) QM_ONE(27, log10f, float) QM_TWO(28, powf, float)
QM_TWO(29, hypotf, float) QM_TWO(30, fmodf, float)
QM_RECORD(31, sincosf, void, (float x, float* s, float* c), (x, s, c), x, 0)
