#pragma once
// Sentences the creator's screens share with each other and with their tests.

// A page or tale that could not be stored; the screen stays so nothing typed is lost.
inline constexpr const char *kCouldNotSaveTale = "Could not save this tale.";
