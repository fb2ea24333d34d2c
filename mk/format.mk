# The C++ sources in the repository's clang-format style (.clang-format).
#
#   make format-check   fails, naming each place, if a file would change
#   make format         reformats the files in place
FORMAT_PATHS := src tests/native tests/fuzz bench
FORMAT_FILES = $(shell git ls-files --cached --others --exclude-standard -- \
                 $(foreach d,$(FORMAT_PATHS),'$(d)/*.cpp' '$(d)/*.h' '$(d)/*.c'))

.PHONY: format format-check

format-check:
	@tools/ensure-deps clang-format
	@clang-format --style=file --dry-run -Werror $(FORMAT_FILES)
	@echo "format-check: $(words $(FORMAT_FILES)) files formatted"

format:
	@tools/ensure-deps clang-format
	clang-format --style=file -i $(FORMAT_FILES)
