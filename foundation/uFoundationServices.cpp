#include "foundation/uFoundationServices.h"

TFoundationServices& FoundationServices() {
  // Never freed: threads that run past termination still call through it.
  static TFoundationServices* services = new TFoundationServices();
  return *services;
}
