// Throughput of the file cipher and of the MD5 digest, each next to OpenSSL
// doing the same work in the same run.
//
// How to read it: every benchmark reports bytes_per_second. The baselines are
//   OpenSsl3DesEcb  - triple DES, ECB, EVP des-ede3-ecb: three block passes of
//                     DES per block, the work DesTransform does;
//   OpenSslMd5      - OpenSSL's MD5 over the same buffer.
// After the usual table the program prints one line per buffer size with the
// ratio ours / OpenSSL (1.0 means as fast as OpenSSL; the goal is >= 1.0 for
// both). DesTransform/...key16 uses a 16-byte key, so its time includes
// working out the second key schedule on each call; the 8-byte state-file key
// has all-zero schedules, whose combining step the cipher skips.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codec/des_cipher.h"
#include "codec/md5.h"

namespace {

std::vector<unsigned char> Buffer(size_t n) {
  std::mt19937 rng(42);
  std::vector<unsigned char> b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

const unsigned char kKey16[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                  'n', 'o', 'p', 'q', 'r', 's', 't', 'u'};

void BM_DesTransform(benchmark::State& state, bool long_key) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<unsigned char> in = Buffer(n);
  std::vector<unsigned char> out(n);
  const StateFileKeySetting& file_key = StateFileKey();
  const unsigned char* key =
      long_key ? kKey16 : reinterpret_cast<const unsigned char*>(file_key.key);
  const int32_t key_length = long_key ? 16 : file_key.length;
  for (auto _ : state) {
    DesTransform(out.data(), in.data(), static_cast<int32_t>(n), key, key_length, 0);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK_CAPTURE(BM_DesTransform, key8, false)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_DesTransform, key16, true)->Arg(1 << 10)->Arg(1 << 20);

void BM_OpenSsl3DesEcb(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<unsigned char> in = Buffer(n);
  std::vector<unsigned char> out(n + 8);
  unsigned char key[24];
  for (int i = 0; i < 24; ++i) key[i] = static_cast<unsigned char>(0x11 * (i + 1));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr || EVP_EncryptInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, key, nullptr) != 1) {
    state.SkipWithError("des-ede3-ecb unavailable");
    EVP_CIPHER_CTX_free(ctx);
    return;
  }
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : state) {
    int written = 0;
    EVP_EncryptUpdate(ctx, out.data(), &written, in.data(), static_cast<int>(n));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_OpenSsl3DesEcb)->Arg(1 << 10)->Arg(1 << 20);

void BM_Md5Compute(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<unsigned char> in = Buffer(n);
  for (auto _ : state) {
    MD5 md5;
    md5.Compute(in.data(), static_cast<uint32_t>(n));
    benchmark::DoNotOptimize(md5.GetDigest()[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_Md5Compute)->Arg(1 << 10)->Arg(1 << 20);

void BM_OpenSslMd5(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<unsigned char> in = Buffer(n);
  // Fetched once and a reused context: the cheapest way through OpenSSL 3.
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (md == nullptr || ctx == nullptr) {
    state.SkipWithError("MD5 unavailable");
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    return;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  for (auto _ : state) {
    unsigned int size = 0;
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, in.data(), n);
    EVP_DigestFinal_ex(ctx, digest, &size);
    benchmark::DoNotOptimize(digest[0]);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_OpenSslMd5)->Arg(1 << 10)->Arg(1 << 20);

// Console output as usual, plus the ours/OpenSSL ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Plain tabular output: the ratios are meant to be read from logs too.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (run.run_type == Run::RT_Aggregate && !mean) continue;
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      std::string name = run.run_name.str();
      rates_[name] = it->second.value;
    }
  }

  void PrintRatios() const {
    struct Pair {
      const char* ours;
      const char* baseline;
    };
    const Pair pairs[] = {{"BM_DesTransform/key8", "BM_OpenSsl3DesEcb"},
                          {"BM_DesTransform/key16", "BM_OpenSsl3DesEcb"},
                          {"BM_Md5Compute", "BM_OpenSslMd5"}};
    std::printf("\nratio ours / OpenSSL (bytes per second)\n");
    for (const Pair& p : pairs) {
      for (const char* size : {"1024", "1048576"}) {
        const auto ours = rates_.find(std::string(p.ours) + "/" + size);
        const auto base = rates_.find(std::string(p.baseline) + "/" + size);
        if (ours == rates_.end() || base == rates_.end() || base->second <= 0) continue;
        std::printf("  %-28s vs %-20s %8s bytes: %.2f\n", p.ours, p.baseline, size,
                    ours->second / base->second);
      }
    }
    std::fflush(stdout);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
