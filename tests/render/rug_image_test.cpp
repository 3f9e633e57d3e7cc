#include "render/rug_image.h"

#include <gtest/gtest.h>
