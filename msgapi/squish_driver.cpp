// squish_driver.cpp: placeholder until the Squish driver lands.
#include "drivers.h"
HAREA squishOpenArea(const char*, word, word) { msgapierr = MERR_NOENT; return nullptr; }
