"""Independent MT19937 for the generator tests.

usage: mt19937_oracle.py COUNT array W0 W1 ...   (init_by_array)
       mt19937_oracle.py COUNT word S            (init_genrand)
Prints COUNT 32-bit outputs, one per line.  With numpy at hand the array
seeding is cross-checked against numpy's legacy RandomState, which seeds
by the same array algorithm.
"""
import sys

N, M = 624, 397
MASK = 0xFFFFFFFF


def init_genrand(s):
    mt = [0] * N
    mt[0] = s & MASK
    for i in range(1, N):
        mt[i] = (1812433253 * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i) & MASK
    return mt


def init_by_array(key):
    mt = init_genrand(19650218)
    i, j = 1, 0
    for _ in range(max(N, len(key))):
        mt[i] = ((mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525)) + key[j] + j) & MASK
        i += 1
        j += 1
        if i >= N:
            mt[0] = mt[N - 1]
            i = 1
        if j >= len(key):
            j = 0
    for _ in range(N - 1):
        mt[i] = ((mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941)) - i) & MASK
        i += 1
        if i >= N:
            mt[0] = mt[N - 1]
            i = 1
    mt[0] = 0x80000000
    return mt


def outputs(mt, count):
    mt = list(mt)
    idx = N
    for _ in range(count):
        if idx >= N:
            for k in range(N):
                y = (mt[k] & 0x80000000) | (mt[(k + 1) % N] & 0x7FFFFFFF)
                mt[k] = mt[(k + M) % N] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            idx = 0
        y = mt[idx]
        idx += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        yield y


def main():
    count = int(sys.argv[1])
    mode = sys.argv[2]
    words = [int(w, 0) & MASK for w in sys.argv[3:]]
    mt = init_by_array(words) if mode == "array" else init_genrand(words[0])
    out = list(outputs(mt, count))
    if mode == "array":
        try:
            import numpy as np
            rs = np.random.RandomState(words)
            ref = [int(v) for v in rs.randint(0, 2**32, size=count, dtype=np.uint64)]
            if ref != out:
                sys.exit("numpy's MT19937 disagrees with this one")
        except ImportError:
            pass
    print("\n".join(str(v) for v in out))


if __name__ == "__main__":
    main()
