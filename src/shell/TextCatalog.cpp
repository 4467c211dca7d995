#include "shell/TextCatalog.h"
