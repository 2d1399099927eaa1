vellumine_bench(particles_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/particles_bench.cpp
  DEPS vellumine_particles
)
