# Two commands do everything on a fresh machine:
#   make run    build the door and start it in local mode
#   make test   build and pass every test (plain, then ASan+UBSan, then short
#               fuzz runs) and build the Debian package and check it
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build

PREFIX ?= /usr/local
INSTALL_BUILD ?= build-install

.PHONY: all deps build run test test-trees test-plain test-asan build-plain build-asan ctest-plain ctest-asan \
        fuzz fuzz-build fuzz-short bench install deb deb-check clean

all: build

# Configures build dir $(1) with cmake options $(2), with Ninja where it is
# installed (scripts/deps.sh installs it): it starts a compile as soon as
# what the file includes is there, not once every library the target links
# is built. A dir made by the other generator is made again.
# (It is looked for as the recipe runs: deps may have just installed it.)
define configure
	@gen=Ninja; command -v ninja >/dev/null 2>&1 || gen='Unix Makefiles'; \
	if [ -f $(1)/CMakeCache.txt ] && ! grep -qx "CMAKE_GENERATOR:INTERNAL=$$gen" $(1)/CMakeCache.txt; then \
	  echo "Remaking $(1) with $$gen"; rm -rf $(1); fi; \
	cmake -G "$$gen" -S . -B $(1) $(2) >/dev/null
endef

deps:
	@sh scripts/deps.sh

build: deps
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS)

# The door alone, quietly (compiler errors and warnings still show), then a
# local run. The door's errorlevels (10 its own, 1 to 5 the kit's, 0 after a
# fatal start-up error) are normal ends, not a failure of make.
run: deps
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	@echo "Building $(BUILD)/quortela..."
	@cmake --build $(BUILD) --target quortela -j $(JOBS) >/dev/null
	@./$(BUILD)/quortela -L; status=$$?; \
	case $$status in 0|1|2|3|4|5|10) ;; *) echo "quortela ended with status $$status"; exit $$status;; esac

# The test builds and runs say what they do in a line each and show what
# goes wrong: the compiler's errors and warnings (standard error), a failed
# build's log, a failing test's output; the rest goes to logs in the build
# directory.
define quiet_build
	@echo "Building $(1)..."
	@cmake --build $(1) -j $(JOBS) >$(1)/build.log || { tail -n 60 $(1)/build.log; exit 1; }
endef
define quiet_ctest
	@cd $(1) && $(2) ctest --output-on-failure -j $(JOBS) >ctest.log 2>&1; status=$$?; \
	if [ $$status = 0 ]; then echo "$(1): $$(grep 'tests passed' ctest.log)"; else cat ctest.log; fi; \
	exit $$status
endef

test-plain: build-plain
	$(call quiet_ctest,$(BUILD),)

test-asan: build-asan
	$(call quiet_ctest,build-asan,$(ASAN_ENV))

ASAN_ENV = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

# The trees' builds and test runs as steps of their own, for make test.
build-plain: deps
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	$(call quiet_build,$(BUILD))

build-asan: deps
	$(call configure,build-asan,-DCMAKE_BUILD_TYPE=Debug -DQUORTELA_SANITIZE=ON)
	$(call quiet_build,build-asan)

ctest-plain:
	$(call quiet_ctest,$(BUILD),)

ctest-asan:
	$(call quiet_ctest,build-asan,$(ASAN_ENV))

fuzz-build: deps
	$(call configure,build-fuzz,-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DQUORTELA_FUZZ=ON)
	$(call quiet_build,build-fuzz)

# Each fuzz target for a few seconds over its seed corpus: a crash fails.
fuzz-short: fuzz-build
	@echo "Fuzzing each target for 5 s..."
	@JOBS=$(JOBS) sh scripts/fuzz.sh build-fuzz 5

# Each fuzz target for FUZZ_SECONDS (default 60).
fuzz: fuzz-build
	@echo "Fuzzing each target for $${FUZZ_SECONDS:-60} s..."
	@JOBS=$(JOBS) sh scripts/fuzz.sh build-fuzz $${FUZZ_SECONDS:-60}

# A test run mostly waits on timers: each tree's runs beside the next tree's
# build. Any step failing fails make test, after the step beside it ends.
SUB = $(MAKE) -s --no-print-directory
define beside
	@$(SUB) $(1) & run=$$!; $(SUB) $(2); built=$$?; wait $$run; ran=$$?; \
	[ $$built = 0 ] && [ $$ran = 0 ]
endef
# The package is built and checked beside the trees from the start: its
# build is mostly steps of one process each (the optimised links, dpkg's
# and lintian's), which the trees' builds fill in around.
test: deps
	$(call beside,deb-check,test-trees)

# The fuzz runs start once their build is done, beside the ASan tests.
test-trees: build-plain
	$(call beside,ctest-plain,build-asan)
	$(call beside,ctest-asan,fuzz-short)

bench: deps
	$(call configure,build-bench,-DCMAKE_BUILD_TYPE=Release -DQUORTELA_BENCH=ON)
	cmake --build build-bench -j $(JOBS)
	sh bench/run.sh build-bench

# The door, quortela-web, its manual page, an example QUORTELA.CFG and the
# README under PREFIX (default /usr/local), below DESTDIR when given. Needs
# cmake, make, g++ and quortela web's libraries (scripts/deps.sh names
# them): the tests are not built.
install:
	$(call configure,$(INSTALL_BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORTELA_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX))
	@echo "Building $(INSTALL_BUILD)/quortela..."
	@cmake --build $(INSTALL_BUILD) --target quortela quortela-web -j $(JOBS) >/dev/null
	cmake --install $(INSTALL_BUILD) --prefix $(PREFIX) --strip

# A Debian package (build-deb/quortela_*.deb) built with dpkg-buildpackage
# from the same install rules; deb-check also runs lintian and the packaged
# door.
deb: deps
	@echo "Building the Debian package..."
	@JOBS=$(JOBS) sh scripts/deb.sh build

deb-check: deps
	@echo "Building and checking the Debian package..."
	@JOBS=$(JOBS) sh scripts/deb.sh check

clean:
	rm -rf $(BUILD) build-asan build-fuzz build-bench build-install build-deb
