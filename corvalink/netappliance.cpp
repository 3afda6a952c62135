#include "corvalink/netappliance.h"

CNetAppliance::~CNetAppliance() = default;
