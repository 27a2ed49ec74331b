#include "service/uDesktop.h"

TDesktop::TDesktop() : FormatSettings(DefaultFormatSettings()) {}
