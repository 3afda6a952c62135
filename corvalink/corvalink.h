// The device communication library: the public headers in one include.
#pragma once
