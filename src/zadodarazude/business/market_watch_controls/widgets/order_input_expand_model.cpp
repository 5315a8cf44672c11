#include "order_input_expand_model.h"
