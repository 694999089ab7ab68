// Mersenne Twister MT19937 random generator.
//
// M. Matsumoto and T. Nishimura, "Mersenne Twister: a 623-dimensionally
// equidistributed uniform pseudo-random number generator", ACM TOMACS 8
// (1998) 3-30.  Seeding by one word (init_genrand) and by an array of words
// (init_by_array) follows their reference algorithm, so a seed gives the
// published output sequence.  Every seeding generates the first block of
// 624 words at once.

#ifndef TREVOLT_RUNTIME_MTRAND_H
#define TREVOLT_RUNTIME_MTRAND_H

#include <cstdint>
#include <cstdio>
#include <ctime>

class MTRand {
 public:
  typedef std::uint32_t uint32;
  enum { N = 624 };  // words of state
  enum { M = 397 };  // offset of the recurrence

  // Seeds from 624 words of /dev/urandom; when the device is missing or
  // short, from hash(time(0), clock()).
  MTRand() { seed(); }
  explicit MTRand(uint32 oneSeed) { seed(oneSeed); }
  MTRand(const uint32* bigSeed, uint32 seedLength) { seed(bigSeed, seedLength); }

  void seed() {
    uint32 key[N];
    bool ok = false;
    if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
      int k = 0;
      while (k < N && std::fread(&key[k], sizeof(uint32), 1, f) == 1) ++k;
      std::fclose(f);
      ok = (k == N);
    }
    if (ok)
      seed(key, N);
    else
      seed(hash(std::time(nullptr), std::clock()));
  }

  // init_genrand
  void seed(uint32 oneSeed) {
    initialize(oneSeed);
    reload();
  }

  // init_by_array
  void seed(const uint32* bigSeed, uint32 seedLength) {
    initialize(19650218UL);
    int i = 1;
    uint32 j = 0;
    int k = (N > static_cast<int>(seedLength)) ? N : static_cast<int>(seedLength);
    for (; k; --k) {
      state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1664525UL)) +
                  bigSeed[j] + j;
      ++i;
      ++j;
      if (i >= N) {
        state_[0] = state_[N - 1];
        i = 1;
      }
      if (j >= seedLength) j = 0;
    }
    for (k = N - 1; k; --k) {
      state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1566083941UL)) -
                  static_cast<uint32>(i);
      ++i;
      if (i >= N) {
        state_[0] = state_[N - 1];
        i = 1;
      }
    }
    state_[0] = 0x80000000UL;  // nonzero initial state guaranteed
    reload();
  }

  // Next 32-bit output (genrand_int32).
  uint32 randInt() {
    if (left_ == 0) reload();
    --left_;
    uint32 y = state_[next_++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680UL;
    y ^= (y << 15) & 0xefc60000UL;
    return y ^ (y >> 18);
  }
  // Real in [0, 1] (genrand_real1).
  double rand() { return randInt() * (1.0 / 4294967295.0); }
  // Real in [0, 1) (genrand_real2).
  double randExc() { return randInt() * (1.0 / 4294967296.0); }

  // Seed word from the calendar time and the processor clock: each value's
  // bytes in memory order are folded by h = h*257 + byte; the result is
  // (h1 + differ) ^ h2 with a counter that grows at every use, so that two
  // calls within one clock tick give different seeds.
  static uint32 hash(std::time_t t, std::clock_t c) {
    static uint32 differ = 0;
    uint32 h1 = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&t);
    for (std::size_t k = 0; k < sizeof(t); ++k) h1 = h1 * 257u + p[k];
    uint32 h2 = 0;
    p = reinterpret_cast<const unsigned char*>(&c);
    for (std::size_t k = 0; k < sizeof(c); ++k) h2 = h2 * 257u + p[k];
    return (h1 + differ++) ^ h2;
  }

 private:
  void initialize(uint32 s) {
    state_[0] = s;
    for (int k = 1; k < N; ++k)
      state_[k] = 1812433253UL * (state_[k - 1] ^ (state_[k - 1] >> 30)) +
                  static_cast<uint32>(k);
  }

  static uint32 twist(uint32 m, uint32 s0, uint32 s1) {
    const uint32 y = (s0 & 0x80000000UL) | (s1 & 0x7fffffffUL);
    return m ^ (y >> 1) ^ ((s1 & 1UL) ? 0x9908b0dfUL : 0UL);
  }

  // Generates the next block of N words.
  void reload() {
    int k = 0;
    for (; k < N - M; ++k) state_[k] = twist(state_[k + M], state_[k], state_[k + 1]);
    for (; k < N - 1; ++k) state_[k] = twist(state_[k + M - N], state_[k], state_[k + 1]);
    state_[N - 1] = twist(state_[M - 1], state_[N - 1], state_[0]);
    next_ = 0;
    left_ = N;
  }

  uint32 state_[N];        // internal state
  int next_ = 0;           // index of the next word to temper (an index, so
                           // that copies stay valid)
  int left_ = 0;           // words left before the next reload
};

#endif  // TREVOLT_RUNTIME_MTRAND_H
