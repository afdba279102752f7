// glzp-sim: a central unit simulator on a pseudo-terminal.
int main() { return 0; }
