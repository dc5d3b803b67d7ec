# The two commands of the README. Each installs the Debian packages it needs, configures and
# builds; `run` then runs the command-line program, `test` the whole test suite.
PRESET ?= release
BUILD := build/$(PRESET)
KELNFE := $(BUILD)/bin/kelnfe

.PHONY: deps build run test bench install clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

run: build
	@echo "Access key (second layout) of invoice 123, series 1, issued 2011-10-31 by CNPJ 12345678000195 in SP:"
	$(KELNFE) chave --data 2011-10-31 --uf 35 --cnpj 12345678000195 --serie 1 --numero 123 --codigo 1234
	@echo "Accents replaced:"
	$(KELNFE) acentos "Emissão de notas às vésperas do Natal: nº 1ª"

test: build
	ctest --preset $(PRESET)

# One program directory: the library, the programs and the installation data (PREFIX=DIR).
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

bench: build
	$(BUILD)/bin/kelnfe_bench

clean:
	rm -rf build
