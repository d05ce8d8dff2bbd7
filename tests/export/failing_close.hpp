#pragma once
// Makes the next close of a file report failure, as a full disk or a lost
// network share can at that moment. The export tests are linked with
// `--wrap=fclose`, so every close in them passes through here.

namespace melodrome::exporter {

/// The next fclose closes the file and then returns EOF with errno EIO.
void fail_next_close();

}  // namespace melodrome::exporter
