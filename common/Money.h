// Amounts in Swiss francs: cleaning float noise and rounding to the Rappen or
// to 5 Rappen.
#ifndef CORVANTA_COMMON_MONEY_H
#define CORVANTA_COMMON_MONEY_H

// Lifts a value that lies within 1e-7 below a multiple of 1e-6 (in magnitude)
// to that multiple, so that sums such as 2.99999995 are written as 3. Values
// below 1e-7 in magnitude become 0; values above 1e7, NaN and infinities are
// returned unchanged. No value is ever lowered.
double FixFloatNoise(double x);

// Rounds half away from zero to the Rappen (with a margin of 1e-7 Rappen for
// float noise) and, when fiveRappen is non-zero, then to 5 Rappen: a last
// digit of 0-2 goes down, 3-7 goes to 5, 8-9 goes up.
// The count of Rappen is held in 64 bits, so amounts beyond the 32-bit range
// of +-21,474,836.47 francs round just as those within it. Amounts too large
// to carry a Rappen fraction at all, NaN and infinities come back unchanged.
// The result is the double nearest to the decimal amount in francs.
double RoundAmount(double amount, int fiveRappen);

#endif
