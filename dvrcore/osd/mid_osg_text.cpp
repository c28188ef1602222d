#include "mid_osg_text.h"

int32_t cur_lang = 0;
