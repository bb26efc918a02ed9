// sdm_driver.cpp: placeholder until the *.MSG driver lands.
#include "drivers.h"
HAREA sdmOpenArea(const char*, word, word) { msgapierr = MERR_NOENT; return nullptr; }
