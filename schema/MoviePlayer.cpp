#include "schema/MoviePlayer.h"
