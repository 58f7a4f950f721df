#include "SchemaFakes.h"
