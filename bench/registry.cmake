# The settings store: a large key loaded and queried.
vellumine_bench(registry_bench SOURCES registry_bench.cpp DEPS vellumine_win)
