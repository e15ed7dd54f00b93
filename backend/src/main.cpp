// Veltrane's entry: everything happens in run().
#include "platform/shell/shell.h"

int main() { shell::run(); }
