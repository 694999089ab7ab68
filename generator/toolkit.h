// The symbolic toolkit in one include.
#pragma once

#include "symbols.h"

#include "names.h"
#include "lists.h"
#include "coeffs.h"
#include "latex_print.h"
#include "trigsimp.h"
