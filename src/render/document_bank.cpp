/*
 * Indexes each section list of a loaded document by name for rendering lookups, and for a program
 * also keeps a pointer to its decoded samples.
 */
#include "src/render/document_bank.hpp"

namespace melodrome::render {

DocumentBank::DocumentBank(const track::TrackSections& sections)
    : sounds_(sections.sounds),
      layers_(sections.layers),
      motifs_(sections.motifs),
      tunings_(sections.tunings),
      waves_(sections.waves),
      reverbs_(sections.reverbs) {}

DocumentBank::DocumentBank(const track::SongProgram& program) : DocumentBank(program.document.sections) {
  // A borrowed pointer that the bank does not own, so the program must outlive the bank.
  samples_ = program.samples.get();
}

}  // namespace melodrome::render
