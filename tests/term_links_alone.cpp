// Linked with every object of the terminal floor and nothing else: the link
// fails when anything in term/ needs a symbol from a folder above it.
int main() { return 0; }
