// The player interface has no code of its own; this unit gives it its meta-object.
#include "schema/MoviePlayer.h"
