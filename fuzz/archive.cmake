# Archive reads driven by arbitrary bytes, and arbitrary text read as JSON into
# a persisted object. Run e.g.
#   build-fuzz/fuzz/archive_fuzz -max_total_time=300 -rss_limit_mb=2048 fuzz-corpus/archive
vellumine_fuzz(archive_fuzz SOURCES archive_fuzz.cpp DEPS vellumine_document)
vellumine_fuzz(archive_json_fuzz SOURCES archive_json_fuzz.cpp DEPS vellumine_json)
