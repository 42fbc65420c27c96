#include <iostream>
int main() { std::cout << "zano-server " ZANO_VERSION "\n"; }
