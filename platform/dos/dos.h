// The whole control-program layer in one include.
#pragma once

#include "platform/dos/drives.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/memory.h"
#include "platform/dos/pipes.h"
#include "platform/dos/queues.h"
#include "platform/dos/semaphores.h"
#include "platform/dos/sessions.h"
