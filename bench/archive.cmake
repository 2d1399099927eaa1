# Archive read throughput in memory mode, and blob copies against plain memcpy.
vellumine_bench(archive_bench SOURCES archive_bench.cpp DEPS vellumine_document)
