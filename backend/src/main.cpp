// Veltrane's entry: everything happens in run().
#include "shell/shell.h"

int main() { shell::run(); }
