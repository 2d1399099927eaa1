#pragma once
// The whole parameter family in one include.
#include "params/bindings.h"
#include "params/color.h"
#include "params/duration.h"
#include "params/font.h"
#include "params/media_param.h"
#include "params/random.h"
#include "params/scaled.h"
#include "params/spatial.h"
#include "params/visit.h"
