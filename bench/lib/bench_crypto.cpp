// Cost of one enciphered frame: key schedule, digest and cipher of a 64-byte, 1 KiB and 64 KiB
// body through our helpers, against the bare libcrypto calls on the same bytes in the same run.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include "tesk/crypto.h"

#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>
#include <openssl/md5.h>

#include <cstring>
#include <vector>

namespace {

// A session key text (24 characters) as the response direction uses it, and two 16-byte fields.
const unsigned char key_text[] = "q83bZk1xR0c2Yp9LmWvT4g==";
const unsigned char realm[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char session_key[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

std::vector<unsigned char> body_of(std::size_t n) {
    std::vector<unsigned char> b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>("user-name: someone\r\n"[i % 20]);
    return b;
}

// What the exchange does for one frame: a fresh key schedule, the digest, the cipher.
void BM_FrameHelpers(benchmark::State& state) {
    auto body = body_of(static_cast<std::size_t>(state.range(0)));
    bf_context ctx;
    unsigned char digest[16];
    for (auto _ : state) {
        bf_set_key(&ctx, key_text, 24);
        md5_wrap(body.data(), body.size(), realm, session_key, digest);
        bf_encrypt_buffer(&ctx, body.data(), body.size());
        benchmark::DoNotOptimize(digest);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The same work straight on libcrypto: key schedule, MD5 over the three parts, ECB blocks.
void BM_FrameBareLibcrypto(benchmark::State& state) {
    auto body = body_of(static_cast<std::size_t>(state.range(0)));
    BF_KEY key;
    unsigned char digest[16];
    for (auto _ : state) {
        BF_set_key(&key, 24, key_text);
        MD5_CTX c;
        MD5_Init(&c);
        MD5_Update(&c, realm, 16);
        MD5_Update(&c, body.data(), body.size());
        MD5_Update(&c, session_key, 16);
        MD5_Final(digest, &c);
        for (std::size_t i = 0; i < body.size(); i += 8)
            BF_ecb_encrypt(body.data() + i, body.data() + i, &key, BF_ENCRYPT);
        benchmark::DoNotOptimize(digest);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_KeySchedule(benchmark::State& state) {
    bf_context ctx;
    for (auto _ : state) {
        bf_set_key(&ctx, key_text, 24);
        benchmark::DoNotOptimize(ctx);
    }
}

void BM_KeyScheduleBareLibcrypto(benchmark::State& state) {
    BF_KEY key;
    for (auto _ : state) {
        BF_set_key(&key, 24, key_text);
        benchmark::DoNotOptimize(key);
    }
}

} // namespace

BENCHMARK(BM_FrameHelpers)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_FrameBareLibcrypto)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_KeySchedule);
BENCHMARK(BM_KeyScheduleBareLibcrypto);
BENCHMARK_MAIN();
