// NOT PART OF THE PUBLIC API: the target attributes of the instruction sets beyond the
// baseline, in one place. Each is carried by the functions of its set rather than
// switched on for a whole file: a file-wide switch would also compile for that set the
// inline functions the file shares with the rest of the program (the standard
// library's among them), and the linker may keep that copy for everyone, so a
// processor without the set would meet it. POPCNT, BMI1 and BMI2 come with every AVX2
// processor; the AVX-512 steps run AVX2 ones beside them.
#pragma once

#define TESTENCODING_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define TESTENCODING_AVX512 \
  __attribute__((target("avx2,bmi,bmi2,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2")))
