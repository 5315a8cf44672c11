#include "ravlen_mds/zelk/zelk_exception.h"
