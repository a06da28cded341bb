// The modify feature's symmetry commands on symmetric quad spheres of about 10k, 48.6k and 100k quads with
// their left half selected (create, adjust, delete, flip, then the weld of the seam after mirroring a half), the
// mirror selection of the select feature on the whole sphere, and the mirror-partner search over the whole mesh
// for each query beside the grid lookup the commands use (results compared, times per query). Each command
// prints what its undo step added to the undo stack (undo_kB).
//
// Figures on the shared, loaded machine (other builds and benchmarks running), seconds per command. Before and
// after the batch weld, the one log write, the partner lookups reused across edges, faces and kinds, at 48.6k
// quads; then after, at 9.6k / 48.6k / 101.4k quads (10.6x the quads) with the growth from the smallest:
//   symmetry create    0.093 -> 0.094   0.0145 / 0.094 / 0.20   14x (the face finder over every copy)
//   symmetry adjust    0.095 -> 0.088   0.0155 / 0.088 / 0.22   14x
//   symmetry delete    0.60  -> 0.15    0.0205 / 0.15  / 0.39   19x (40% of it the log view taking the lines)
//   symmetry flip      0.072 -> 0.094   0.0142 / 0.094 / 0.25   18x
//   select symmetric   0.086 -> 0.072   0.0106 / 0.072 / 0.17   16x
//   weld of the seam   1.22  -> 0.044   0.0109 / 0.044 / 0.095  8.7x (160 / 360 / 450 welds)
// then symmetry delete before and after the log view taking a long report as its last lines only (medians of 3
// runs, 9.6k / 48.6k / 101.4k quads): 0.0225 / 0.187 / 0.429 -> 0.0234 / 0.132 / 0.307.
// Then after the face finder walks one compact copy of the edges a batch reaches, the partner lookup became a
// hashed grid reading edges and faces only when asked, and the working set writes only changed marks (medians
// of 3 runs, machine heavily loaded, 9.6k / 48.6k / 101.4k quads, growth from the smallest):
//   symmetry create    0.0119 / 0.097 / 0.18   15x (one reallocation of each record array at 101.4k, none at
//                                                    9.6k; reserving them beforehand gives 0.145 s)
//   symmetry adjust    0.0112 / 0.068 / 0.16   15x
//   symmetry delete    0.019-0.080 / 0.11 / 0.24 (a quarter of it at 48.6k the log view's document taking
//                                                    the 18k lines it keeps)
//   symmetry flip      0.0152 / 0.059 / 0.18   12x
//   select symmetric   0.0072 / 0.043 / 0.14   19x
//   weld of the seam   0.0118 / 0.039 / 0.080  6.8x
// At 101.4k quads every pass over the records reads from memory what fits in the caches at 9.6k (the working
// set alone: 0.35 ms -> 12 ms), which is most of the growth beyond 10.6x.
// Undo memory per command (MB, 9.6k / 48.6k / 101.4k quads), before and after the captures kept vertices and
// edges by id with every reference between the arrays as an id, and shared the chunks that lost records:
//   symmetry create    5.4 / 27.1 / 56.5  ->  5.4 / 27.2 / 56.6  (the mirrored half is new records, and the
//                                                                 working set marks every vertex of the other)
//   symmetry adjust    6.5 / 32.7 / 68.2  ->  5.6 / 28.3 / 59.0  (faces around the moved half found again,
//   symmetry flip      6.4 / 32.6 / 68.1  ->  5.6 / 28.3 / 59.0   their edges' face sets, the marks)
//   symmetry delete    3.6 / 18.2 / 37.9  ->  0.81 / 3.3 / 6.3
//   weld of the seam   4.9 / 24.0 / 49.8  ->  2.3 / 11.2 / 23.2  (the pairing writes two scratch words and the
//                                                                 mark of every vertex)
// with the commands' times unchanged within the noise of the loaded machine (medians of 3 runs beside 3 of the
// previous build, after / before, 101.4k quads: create 0.21 / 0.24 s, adjust 0.15 / 0.17 s, delete 0.26 / 0.23 s,
// flip 0.16 / 0.17 s, weld 0.10 / 0.11 s).
// Then symmetry delete after the log view empties its document whole for a report that fills it, the report's
// numbers are written into one array, and a face removal works out each shared corner's border once (medians of
// 3 runs beside 3 of the previous build, machine shared, 9.6k / 48.6k / 101.4k quads):
//   0.0179 / 0.103 / 0.229 -> 0.0159 / 0.091 / 0.214 (of the 0.091 s, about 23 ms is the log view inserting the
//   18k lines it keeps, one text block each)
// with create (0.0141 / 0.088 / 0.180) and adjust (0.0104 / 0.057 / 0.145) unchanged; their growth beyond 10.6x
// is the face search over the copies and the record arrays reallocated onto fresh pages at 101.4k quads.
// Then after a large record array that must move makes the pages of its new block present first (in slices on
// the worker threads) instead of faulting them one by one as the records move in, symmetry create reserves the
// room for its copies before adding them (one move of each array instead of a move in the middle of the
// additions) and reads the originals without stamping them, and the face search works out each new face's
// centre once (medians of 12 runs beside 12 of the previous build, the machine shared and heavily loaded, runs
// moving by 20 % at 101.4k quads; 9.6k / 48.6k / 101.4k quads, growth from the smallest):
//   symmetry create    0.0119 / 0.080 / 0.177  14.9x  ->  0.0126 / 0.070 / 0.155  12.3x
//   symmetry adjust    0.0101 / 0.050 / 0.129  12.8x  ->  0.0101 / 0.053 / 0.130  12.9x
//   symmetry delete    0.0158 / 0.091 / 0.181  11.5x  ->  0.0150 / 0.089 / 0.189  12.6x
//   symmetry flip      0.0102 / 0.051 / 0.119  11.6x  ->  0.0101 / 0.051 / 0.121  12.0x
//   weld of the seam   0.0100 / 0.032 / 0.072   7.2x  ->  0.0092 / 0.033 / 0.073   8.0x
//   select symmetric   0.0080 / 0.044 / 0.125  15.5x  ->  0.0078 / 0.044 / 0.116  14.9x
// (undo memory per command unchanged). Of symmetry create at 101.4k quads, each of the three arrays moving
// still costs a few milliseconds (moving the records, returning the old block); at 9.6k quads no array but
// the edges moves, as the vertex and face arrays built here have room left.
// Then after the partner lookup reads compact copies of the positions, edge ends and face corners instead of the
// records and keeps each vertex's mirror image and search for the edges and faces at it, the mirror selection
// writes each record once where its flag changes,
// and symmetry adjust asks partners by vertex and reads its sources without copying records (medians of 9 runs
// beside 9 of the previous build, alternating, the machine shared and memory-bound work of others running, runs
// moving by 20-40 % at 101.4k quads; 9.6k / 48.6k / 101.4k quads, growth from the smallest):
//   select symmetric   0.0120 / 0.095 / 0.210  17.5x  ->  0.0091 / 0.055 / 0.129  14.2x
//   symmetry adjust    0.0194 / 0.123 / 0.274  14.1x  ->  0.0212 / 0.102 / 0.209   9.9x (fastest runs: 0.0146 /
//                                                         0.101 / 0.207 -> 0.0137 / 0.089 / 0.185, 14.1x -> 13.5x)
//   symmetry delete    0.0234 / 0.176 / 0.350  15.0x  ->  0.0234 / 0.162 / 0.291  12.4x
// and in a quieter spell (medians of 6 runs): select symmetric 0.0076 / 0.042 / 0.120 -> 0.0064 / 0.035 / 0.084,
// adjust 0.0103 / 0.056 / 0.136 -> 0.0097 / 0.052 / 0.129. (Running the searches of the selection ahead in the
// grid's cell order, or the edge and face queries in the cell order of their first ends, measured no faster.)
// At 101.4k quads what is left of select symmetric is passes over the whole record arrays (the undo capture, the
// kept flags, the marks, the new flags, a few milliseconds each) and the searches; of adjust, the faces around the
// moved half removed (their links renumbered) and found again, about two thirds of it.
// Then after refreshing a list of vertices no longer works out again the borders its compaction just set, a
// compaction walking thousands of faces reads their links ahead side by side, a large face search walks its
// vertices side by side and adds the faces met afterwards in the same order, its walks take the last step in
// place and skip the vertices no edge joins to the start, and the working set's passes run side by side (the
// same records bit for bit: ZP_BENCH_DIGEST prints a digest of them after each command; the same undo memory).
// Medians of 11 runs beside 11 of the previous build, alternating, the machine shared and heavily loaded (load
// average 10-16 on 8 cores), 9.6k / 48.6k / 101.4k quads, growth from the smallest:
//   symmetry adjust    0.0113 / 0.064 / 0.164  14.6x  ->  0.0101 / 0.053 / 0.120  11.8x
// and medians of 5 for the others:
//   symmetry create    0.0127 / 0.076 / 0.177  13.9x  ->  0.0130 / 0.065 / 0.133  10.3x
//   symmetry flip      0.0105 / 0.053 / 0.148  14.1x  ->  0.0082 / 0.034 / 0.097  11.8x
//   symmetry delete    0.0155 / 0.089 / 0.192  12.4x  ->  0.0166 / 0.095 / 0.190  11.5x
//   weld of the seam   0.0096 / 0.042 / 0.098  10.2x  ->  0.0097 / 0.037 / 0.087   9.0x
// On one core (taskset) adjust stays about as it was (medians of 7: 0.0117 / 0.070 / 0.168 -> 0.0108 / 0.065 /
// 0.151): most of the gain at 101.4k is the link reads and walks shared among the threads.
// Then after a changed chunk of an undo capture takes its scratch copy's records, replaced captures free the
// chunks they alone held on the worker threads, a capture takes the id tables of the one before while the id
// versions say the ids stand, the kept selection looks only at chunks written since it was last kept, and the
// mirror selection's passes over the records run in slices on the worker threads (select symmetric, medians of
// 7 and of 8 runs beside as many of the previous build, alternating, the machine shared and loaded; 9.6k /
// 48.6k / 101.4k quads, growth from the smallest):
//   select symmetric   0.0070 / 0.034 / 0.081  11.5x  ->  0.0066 / 0.027 / 0.056   8.5x
//                      0.0076 / 0.041 / 0.099  13.0x  ->  0.0085 / 0.037 / 0.078   9.2x
// with the other commands' times and every undo_kB unchanged. Here every edge and face changes its flag (no
// edge or face of the sphere finds a partner) and the setup between runs writes every record, so each capture
// still copies the whole edge and face arrays; at 101.4k quads about half of what is left is the partner lookup.
// Then, with the commands at the preferences' default tolerance (edges and faces find their partners) and each
// benchmark on one worker thread beside all of them, after the partner lookup keeps z-sorted columns in a dense
// table instead of hashed cells, tests face corners on squared distances, and, with thousands of partners to find,
// works out the searches at once in slices on the worker threads and is asked side by side (the same records bit
// for bit: ZP_BENCH_DIGEST, select included). Medians of 5-10 runs beside as many of the previous build,
// alternating, the machine shared and heavily loaded (load average 9-15 on 8 cores, runs moving by 20-40 %);
// 9.6k / 48.6k / 101.4k quads, growth from the smallest:
//   select symmetric, 1 thread   9.2 / 66 / 140   15.3x  ->  8.4 / 56 / 123   14.7x
//   select symmetric, all        7.4 / 44 / 104   14.1x  ->  5.6 / 26 /  61   10.9x
//   symmetry adjust, 1 thread   12.5 / 104 / 213  17.1x  -> 12.9 / 94 / 186   14.4x
//   symmetry adjust, all        10.3 / 63 / 165   16.0x  -> 10.7 / 54 / 140   13.1x
//   symmetry delete, 1 thread   21.0 / 142 / 303  14.5x  -> 20.3 / 125 / 249  12.3x
//   symmetry delete, all        88 / 120 / 247           -> 87 / 105 / 208
// (milliseconds; create, flip and the weld use no partner lookup and stay as they were within the noise). Of
// select symmetric at 101.4k quads on one thread, about 60 ms is now outside the command itself: the undo
// capture before it (~34 ms here, where the setup writes every record between runs), the change detection and
// the render data; the lookup and its searches with the mark passes take ~50 ms (from 110-130 ms, timed inside
// the command on one thread before the searches ran side by side), most of it reading positions,
// corners and adjacency that no longer fit the caches.
// Then the benchmarks time the command alone (the mesh leaves the scene untimed, which at 101.4k quads took
// 20-30 ms of each modify command's Time) and the select-all before each mirror selection writes only the flags
// that change, as the command does; and after symmetry create takes the selected edges' ends and faces' corners
// from the working set's pass instead of reading the edge and face records twice more, the mirror selection
// reads each record array once (the marks, the kept flags and the lookup's positions, ends and corners) and
// writes the new flags from the kept ones, symmetry delete and adjust hand the lookup the words read in their
// own passes, and the weld's duplicate-edge search reads without marking records written (the same records bit
// for bit, ZP_BENCH_DIGEST for every command and the weld; the same undo_kB). The command alone on one thread,
// medians of 8 runs beside 8 of the previous build, alternating, the machine shared and loaded (load average
// 14-23 on 8 cores), milliseconds at 9.6k / 48.6k / 101.4k quads:
//   select symmetric    7.0 / 48.0 / 128   ->  5.6 / 34.7 /  82   (fastest runs 6.6 / 45 / 98 -> 5.4 / 32 / 78)
//   symmetry create    17.4 / 98.5 / 272   -> 15.5 / 98.3 / 222   (fastest 13.1 / 94 / 213 -> 12.8 / 84 / 184)
//   weld of the seam   10.3 / 51.2 / 121   -> 10.3 / 48.7 / 113
// with adjust, flip and delete as they were within the noise. Of symmetry create at 101.4k quads a quarter is
// the three record arrays moving to larger blocks (at 9.6k only the edges move: the built arrays have room),
// which is most of its growth beyond 10.6x; of flip and adjust more than half is the faces around the moved
// vertices removed and found again, and of delete a fifth is the log view taking the 18k report lines it keeps.
// Of symmetry create on one thread at 101.4k quads (a profile of the command, samples inside it): the arrays
// moving take 27 %, of which 15 % is the kernel making the new blocks' pages present (per-page work, not the
// clearing), 7.5 % moving the records, 3 % destroying the old ones and 1 % returning the old blocks; the face
// search 40 %, its table of edge ends 7 %. Moving the records byte for byte would save at most the 10 % of the
// moves and destroys: the records live in std::vector blocks, so neither realloc nor a copy without constructing
// is open to them without the arrays owning their memory. Offering the new blocks as 2 MB pages measured twice as
// fast on its own but slower here (medians of 5 alternating: 169 -> 222 ms), and reading each edge once for the
// table of ends no faster (the record pass is sequential; the scattered writes cost).
// Then after the mesh keeps a compact copy of the words whole-mesh passes read (selected and kept flags, marks,
// positions, edge ends, face corners), refreshed only from the chunks written since, which the mirror selection,
// the kept selection and the change detection read instead of the records; the kept selection sets the mirror
// selection's marks in its own pass over the written chunks; and the mesh keeps the partner lookup (grid, searches,
// edge and face stars) while no position, end or corner changed, asking the scene for the images again each time
// (the same records bit for bit, ZP_BENCH_DIGEST for every command, the same undo_kB). Select symmetric on one
// thread, alternating with the previous build, the machine shared (load average 5-9 on 8 cores), milliseconds at
// 9.6k / 101.4k quads: medians of 8 runs 6.0 / 82.7 (13.8x) -> 5.6 / 66.0 (11.8x), and of 5 runs 6.2 / 84.6
// (13.7x) -> 4.8 / 61.3 (12.7x); then with the copy's refresh asking for records a few ahead (the kept selection's
// pass in the first run at 101.4k: medians of 5, 14.9 -> 12.8 ms), medians of 8 runs with the load average at 7-9,
// 6.8 / 92.5 (13.6x) -> 7.7 / 80.5 (10.5x), fastest runs 6.3 / 81.3 (13.0x) -> 5.6 / 68.3 (12.3x). The symmetry
// commands and the weld run the same code as before (their figures moved within the noise), but for the working set
// asking for records a few ahead (timed inside the command at 101.4k quads, medians of 8 runs: create 15.4 -> 10.6 ms,
// adjust 10.6 -> 9.7, flip 10.1 -> 9.4; at 9.6k about 0.55 -> 0.45). The same in the mark clearing measured no faster. Of the three runs at 101.4k quads, the first (where the select-all between runs wrote
// every record) is ~150 ms: the undo capture 48-60, the kept selection's pass over every written record 15, the
// command 41 (searches 31), the render rebuild 11, the undo step 31; the two others ~25 ms each (searches kept,
// 22 ms of it the queries). Writing symmetry adjust's partners in index order instead of pair order measured
// slower (3.4-4.5 -> 5.7-6.9 ms for the writes at 101.4k quads) and was left out. Of the symmetry commands at
// 101.4k quads on one thread (phases timed inside the command, the machine loaded), the passes that grow the most
// are those every command makes over records it wrote or reads whole: flip 0.9 -> 19 ms for the mark clearing and
// the working set, 6 -> 91-125 ms for the faces around the moved half removed and found again, 0.65 -> 12-16 ms
// render, 3.3 -> 43-49 ms undo step; each command runs on a mesh built and selected just before, so a compact copy
// would be built inside the command and cannot pay there.
// Then after the working set reads the vertex records once (their own selection joined to the ends and corners
// gathered first, each mark written where it changes) instead of twice, and an undo capture translates the
// references below the first id that differs from its index without a look at the id tables (the same records
// bit for bit, ZP_BENCH_DIGEST for every command, select and the weld; the same undo_kB). One thread, medians of
// 6 runs beside 6 of the previous build, alternating, the machine shared (load average 5-20 on 8 cores),
// seconds at 9.6k / 101.4k quads:
//   symmetry create    0.0308 / 0.392  12.7x  ->  0.0307 / 0.361  11.8x
//   symmetry adjust    0.0088 / 0.127  14.4x  ->  0.0086 / 0.131  15.3x
//   symmetry flip      0.0081 / 0.109  13.4x  ->  0.0081 / 0.108  13.3x
// (create at 9.6k is the first benchmark of the run and pays the process's first use of its memory). On this
// machine a page of a fresh mapping costs about 36 us on its first use, and asking for it beforehand
// (MADV_POPULATE_WRITE) leaves that cost in place: the first write from the program still pays it (34 MB: 300-360
// ms touched, 130-280 ms asked for and then touched). Of flip at 101.4k quads in a profile on one thread, two
// thirds was the undo step, most of it the allocator taking fresh memory for the changed chunks (page faults
// and its own search); blocks for the chunks cut from 256 kB slabs of their own, kept for reuse up to 64 MB and
// offered back to the system past it (MADV_FREE), measured slower (flip 0.0075 -> 0.018 s at 9.6k quads and
// no faster at 101.4k): the slabs beyond the kept ones are fresh mappings, and reused slabs the system was
// offered are written again at a cost of their own. Growing the record arrays for symmetry create (a quarter of
// it at 101.4k quads) is the records' copy constructors moving into the new block.
// Then, on a machine far more loaded than above (load average 20-30 on 8 cores, every figure 3-10 times the ones
// above and runs moving by a factor of two), a profile of symmetry create at 101.4k quads on one thread put 60 % of
// the command in the three arrays moving (a third of it the edge records alone) and most of the rest in writing
// the new records into the room reserved: the machine is virtual, and the first write the program makes to each
// fresh 4 kB page costs a trip to the host even after the page was made present (27.6 MB written into a
// prefaulted fresh block: 72-245 ms the first time, 2 ms the second; 8-30 ms with the block on 2 MB pages). After
// a large array moving into a fresh block (a new mapping, no page present) gets its whole 2 MB extents as 2 MB
// pages, the same binary with and without (medians of 5 runs alternating, seconds, 9.6k / 101.4k quads):
//   symmetry create     0.102 / 1.152  11.3x  ->  0.101 / 0.644   6.4x
// and beside the previous build (medians of 6 alternating, the load heavier still): create 0.075 / 1.46 (19.5x) ->
// 0.124 / 1.18 (9.6x), the 9.6k runs spreading over 50-200 ms, so that those growths say little. Select symmetric
// moves no array; its runs stayed within the noise (medians of 8 alternating, milliseconds, 9.6k / 101.4k: 54 / 616
// -> 40 / 549). Of select symmetric at 101.4k quads on one thread on this machine, the command itself is 15 % (nine
// tenths of it the partner queries): the undo capture before it is 63 % and the undo step after it 20 %, half of
// both the allocator finding room for the captured chunks. In a quieter spell (load average 2-7), medians of 6 runs
// beside 6 of the previous build, alternating, milliseconds at 9.6k / 101.4k quads:
//   symmetry create    28.5 / 356  12.5x  ->  33.8 / 261   7.7x  (fastest 26.9 / 335 -> 30.1 / 205; the 9.6k
//                                                                  arrays are too small for 2 MB pages: same code)
//   select symmetric    4.0 / 120  30x    ->   3.6 / 118  33x    (its growth is the undo capture and step)
// Then after the face removal and the face search on one thread ask for the records of the faces and searches a
// few ahead in stages (a face's corners and slot edges, then the edges at its corners; a search's vertex, its
// edges, their far ends and their edges; an add's corners, then their edges and faces), a cycle a walk meets twice
// from its vertex (once each way round) is kept once instead of being added and found there, and a thread's
// compact steps get their room once (the same records bit for bit, ZP_BENCH_DIGEST for every command and the weld;
// the same undo_kB). Processor time of the command's thread in the faces around the moved vertices removed and
// found again, medians of 10 commands (5 runs alternating with the previous build, the machine shared and loaded),
// milliseconds at 9.6k / 101.4k quads, growth from the smallest:
//   symmetry flip      6.5 / 85.5  13.2x  ->  6.8 / 76.5  11.3x  (removal 20.6 -> 18.9, walks 27.4 -> 29.3,
//                                                               adds 25.7 -> 21.4, the table of edge ends 3.3)
//   symmetry adjust   10.8 / 114   10.6x  -> 10.8 / 105    9.7x  (removal 22.7 -> 23.5, walks 48 -> 45, adds
//                                                               25.8 -> 22.2)
// Each of the three read-aheads switched off alone (3 runs each, 101.4k quads) left its own phase slower by the
// medians (adds 26-28 -> 30-32 ms, removal 21-24 -> 25-27, walks for adjust 48 -> 60, for flip 44 -> 42), the
// fastest runs about equal: on this loaded machine the records wait on a memory shared with other work, and the
// first command of a run (fresh pages for the search's tables) takes up to twice as long as the second. The whole
// commands (the undo capture and step included) moved within the noise: medians of 4-5 runs alternating, flip
// 7.6-11.5 / 105-156 ms before and 8.1-9.4 / 128-135 after, adjust 21-26 / 283-311 before and 23-36 / 290-304
// after (the runs of one build spreading by 20-40 %).
// Then after the undo chunks' records (and the chunks) are blocks cut from 2 MB-aligned arenas on 2 MB pages,
// with a list of freed blocks per rounded size, instead of the heap's blocks on fresh 4 kB pages (the same
// records bit for bit, ZP_BENCH_DIGEST for every command, select and the weld; the same undo_kB). One thread,
// medians of 22 runs beside 22 of the previous build, alternating, the machine shared (load average 7-11 on 8
// cores), milliseconds at 9.6k / 101.4k quads, growth from the smallest:
//   symmetry adjust    9.8 / 141   14.4x  ->  10.7 / 126   11.8x
//   symmetry flip     10.0 / 142   14.2x  ->   9.3 / 107   11.4x
//   symmetry create   40.1 / 265    6.6x  ->  28.2 / 256    9.1x  (the 9.6k runs faster: their undo step on
//                                                                 fresh pages 9.9 -> 1.8 ms)
//   select symmetric   4.6 / 63.8  13.8x  ->   3.9 / 53.9  13.9x
// The undo step alone (the capture after the command), timed inside the command with the blocks from the pool or
// from the heap in one build (medians of 10 runs each, alternating): adjust 1.7 / 31.7 -> 1.1 / 14.2, flip 1.7 /
// 19.3 -> 1.4 / 15.4, create 9.9 / 133 -> 1.8 / 63 (the first of its two runs at 101.4k takes fresh arenas, whose
// clearing by the system is most of what is left), select symmetric 0.7 / 13.9 -> 0.6 / 7.4. What is left of the
// step at 101.4k quads is copying the 59 MB of changed chunks and comparing them with the earlier capture. The
// process's peak memory over these runs grew by 45 MB (365 -> 410 MB): blocks the pool keeps for reuse are no
// longer the heap's to give to the meshes built between runs.
// Then after the face search's batch walks a vertex's steps from the one list of edge ends it makes (each vertex's
// edges in ascending order with their far ends, from one pass over the edges) wherever the vertex's edge set names
// exactly those edges, instead of reading the vertex's edge records again (a set that differs is read as before),
// keeps that list and the faces its walks meet between batches on the thread (a large mesh's arrays otherwise land
// on fresh pages, about 11 us each here: ~200-300 page faults per command at 101.4k quads, none at 9.6k), and
// symmetry flip clears the edge and face marks in the working set's passes over the edges and faces instead of
// three whole clears before them (the working set writes every vertex's mark anyway). The same records bit for bit
// (ZP_BENCH_DIGEST for adjust, flip, create, delete, select and the weld; the same undo_kB). One thread, medians of
// 5 repetitions per run, 12 runs alternating with the previous build, the machine shared (load average 3-8 on 8
// cores), milliseconds at 9.6k / 101.4k quads (median of the runs' medians; fastest run):
//   symmetry adjust   13.6 / 172.5  ->  13.5 / 155.5    (fastest 8.8 / 108  ->  7.6 / 98.8)
//   symmetry flip     12.5 / 158    ->  11.2 / 137.5    (fastest 7.3 / 98.3 ->  6.6 / 86.9)
// The 9.6k runs spread over a factor of two within one build, so that the growth is best read run by run (the two
// sizes of one run under the same load): the median of the runs' growths, adjust 11.9x -> 11.7x, flip 12.6x ->
// 12.5x. Create, delete, the weld and select symmetric moved within the noise (create, medians of 11 runs
// alternating: 23.5 / 222 -> 21.9 / 212, the runs spreading over 140-320 at 101.4k; delete 23.2 / 241 -> 27.5 /
// 239, weld 12.9 / 138 -> 13.7 / 136, select symmetric 5.7 / 65.0 -> 5.9 / 67.2, medians of 3). Of flip at 101.4k
// quads (a profile of the command on one thread, page faults left out) what grows beyond the quads is the face
// removal before the search (the removed faces taken out of their vertices' and edges' sets, the survivors
// renumbered in theirs: 4 % of the command at 9.6k, 11 % at 101.4k), then the adds' edge look-ups and the passes
// over whole arrays; the walks themselves (30 % of it at 9.6k, 20 % at 101.4k) no longer grow.
// Then after symmetry flip and adjust flag the faces around the moved vertices from their sets as each vertex is
// written (the refresh read every moved vertex's record again for them), the walks over long lists of vertices
// ask for the records 24 ahead, and the working set's passes and the face search's list of edge ends ask for the
// records 32 ahead instead of 8 and none (the same records bit for bit, ZP_BENCH_DIGEST for adjust, flip, create,
// delete, select and the weld; the same undo_kB). One thread, medians of 10 runs beside 10 of the previous build,
// alternating, the machine shared (load average 4-7 on 8 cores), milliseconds at 9.6k / 101.4k quads:
//   symmetry adjust    9.64 / 131.0  13.6x  ->  9.06 / 125.5  13.9x   (fastest 8.93 / 121.4 -> 8.81 / 113.2)
//   symmetry flip      8.95 / 120.3  13.4x  ->  8.39 / 113.4  13.5x   (fastest 8.50 / 106.0 -> 8.05 / 104.0)
// and of 16 runs, more loaded (processor time): adjust 9.92 / 130.5 -> 9.12 / 123.5, flip 8.62 / 115.0 -> 8.04 /
// 107.0. Both sizes gained alike, so the growth stayed where it was. Timed inside the commands at 101.4k quads:
// flip's move and its faces 2.8 + 1.6 -> 1.9-2.2 ms, adjust's 4.9 + 2.3 -> 2.7-3.5, the working set 6.9-7.6 ->
// 5.3-6.3, the list of edge ends 4.2 -> 2.9. What grows beyond the quads at 101.4k (flip, against 9.6k): the face
// removal before the search (14.5 / 0.85 ms, with the borders of its corners 2.7 / 0.15 and the refreshed
// vertices' flags after it 1.1 / 0.03), the render data (9.5 / 0.46) and the working set (6 / 0.35); the search
// (walks 26 / 2.8, adds 20 / 1.9) and the undo step (18 / 1.8) grow about as the quads. Measured no faster and
// left out: the removal finding the edges that join a face's corners in a compact copy of the edge ends made
// before it and handed on to the search (which then made its list from it: the removal 14.5 -> 14.4 ms, the copy
// costing what the search saved), the removal asking for its records further ahead (16 / 8 -> 32 / 16 faces),
// the removed faces' corners given their borders in index order instead of the removal's, the working set's face
// pass asking only for the flag's line where the marks are left alone, and the record arrays moved onto 2 MB pages
// where shrink_to_fit leaves them (those of a mesh as loaded lie on 4 kB pages: flip 101-112 -> 95-101 ms at 101.4k
// quads, within the noise).
// Then after the mirror selection's lookup keeps its answers between commands (given again while the images, the
// edges or faces and the tolerance they came from stand), reads the compact copy's positions, ends and corners in
// place, and notes with each vertex's search the one vertex near its mirror image, which the edge and face searches
// then follow instead of testing every candidate (the same records bit for bit: ZP_BENCH_DIGEST, adjust and delete
// included). Select symmetric, 1 thread, pinned to a core, medians of 5 runs (each the median of 5 repetitions of
// the 3 commands) beside 5 of the previous build, alternating; 9.6k / 101.4k quads:
//   select symmetric   4.20 / 53.9  12.8x  ->  3.07 / 40.0  13.0x
// Each run is a first command on a new mesh and two repeats; medians of their times alone (ms):
//   first command      7.9 / 107   13.6x  ->  7.2 / 102   14.1x
//   repeated           2.4 / 28.2  11.9x  ->  0.80 / 8.9  11.1x
// Of the first command at 101.4k quads only a third (36 ms) is the lookup; the rest are the passes over every
// record that the setup's select-all leaves to it (undo capture 23 ms, the compact copy made and the selection
// kept 10 ms, render data 10 ms, the step's capture 21 ms), which at 9.6k read records still in the caches and
// grow 12-20x. Of the lookup, the vertex searches (11 ms) and the edge and face stars (5 ms) grow 14-19x.
// The setup's select-all then wrote through record references, which counted every record as written and sent
// the command's snapshot to copy whole records into fresh memory; it now writes the changing flags as the
// select-all command does (as flags). Minimum / median of 9 repetitions, one thread: 2.37 / 23.4 ms (9.9x),
// medians 2.51 / 24.0 ms (9.6x); 48.6k quads 9.2 ms.
// Of the render data after flip and adjust (timed inside the command on one thread: 0.45 / 8.3 ms at 9.6k / 101.4k
// quads, 18x): every chunk of the three record arrays is written since the last build (the setup selects by
// writing every record after the sphere's build, and the command itself writes a vertex or an edge in nearly
// every chunk: the moved half lies all through the index space), so the build reads the whole arrays, about
// 69 MB at 101.4k quads, at the rate of a plain sweep over them (22.7 MB of vertex records: ~2 ms either way).
// At 9.6k quads the arrays just written are still in the caches; that is the growth beyond the quads. Only the
// lists' counting and filling were slower than their memory: each record's counter or cursor was picked from an
// array in memory and waited on the store of the record before it in the same list. After they are kept in
// registers (the same records and render data bit for bit, ZP_BENCH_DIGEST for adjust and flip and the render
// digests of bench_simplecreate), the render data inside the command, medians of 28 commands (14 runs alternating
// with the previous build, load average 1-5 on 8 cores), milliseconds at 9.6k / 101.4k quads:
//   after symmetry flip     0.449 / 8.28  18.4x  ->  0.396 / 7.51  19.0x
//   after symmetry adjust   0.486 / 8.34  17.2x  ->  0.429 / 7.57  17.7x
// (the part taken off grew as the quads, so the growth of what is left rose). The whole commands moved within the
// noise (medians of 14 runs: flip 7.94 / 99.0 -> 7.76 / 96.1, 12.5x -> 12.4x; adjust 9.15 / 182 -> 8.88 / 115,
// its runs at 101.4k falling either near 112 or near 180 ms in both builds alike).
// Then the weld of the seam, after the border pass works out the edges' face sets, the faces' edge slots and the
// flags aside and writes a record only where one differs (it rewrote every edge and face, so the undo step compared
// and converted every chunk of both and the render lists read them again), reads the edge records once and keeps
// its working arrays between passes, and the weld's pairing and steps walk the selected vertices listed in the
// reset of the pairing words instead of every vertex (the same records bit for bit, ZP_BENCH_DIGEST for the weld,
// every symmetry command and select; the same undo_kB: 2333 / 11197 / 23119, 98 % of it the vertex records, every
// one of which the pairing words change). One thread, pinned, medians of 11 runs beside 11 of the previous build,
// alternating, the machine in a slow spell (runs moving by 20-40 %), milliseconds at 9.6k / 48.6k / 101.4k quads:
//   weld of the seam   13.3 / 63.2 / 152.5  11.4x  ->  11.7 / 52.0 / 108.9  9.3x
// Timed inside the command at 48.6k quads in a quieter spell: the border pass 11-12 -> 8-9 ms, the undo step
// 9.8-10.2 -> 4.2-5.0 (its edge and face captures 3.7 + 2.6 -> 0.25 + 0.3), the tree, pairing and steps 3.5 ->
// 1.3. What is left there (38-40 ms): the batch of welds 16-18 (the one compaction of faces, edges and vertices
// 9, and 5.5 for the face array moving to a larger block in the middle of the welds: the removed faces stay until
// the compaction at the end while the face search appends, and the array built by symmetry create has no room
// left), the border pass 8 (three sweeps over the records, mostly waiting on memory), the undo step's vertex
// capture 3-4, render data 3, conform 2-2.5 and the duplicate-edge search 2.5 (two sweeps over the edges).
// Then after symmetry delete takes its lists of records to delete from the partners it flags (each kind's marks
// are cleared first) and the selection from the lookup's pass, instead of two more passes over each record array
// for one word of every record, the batch edge removal flags the refreshed ends and their faces instead of sorting
// them, its compaction asks for the records of the edges ahead, and a list already in order is not sorted again
// (the same records bit for bit, ZP_BENCH_DIGEST for delete, adjust, flip, create and the weld; the same undo_kB).
// Symmetry delete on one thread, pinned to a core, medians of 12 runs beside 12 of the previous build,
// alternating, the machine shared and loaded (load average 7-10 on 8 cores), milliseconds at 9.6k / 48.6k /
// 101.4k quads (median of the runs' growths; fastest runs):
//   symmetry delete    26.9 / 130.0 / 255.0  10.3x  ->  25.8 / 112.5 / 227.5  9.3x  (fastest 22.5 / 102 / 222 ->
//                                                                                 19.7 / 96.5 / 183)
// Timed inside the command at 48.6k / 101.4k quads: the removed edges' ends and faces 5.4 / 9.3 -> 1.5 / 4.5 ms,
// the report's lines with the partners' marks 5.6 / 12 -> 1.6 / 3.6. Of the 48.6k command what is left is the log
// view taking the 18k lines it keeps (~30 ms: one text block per line, the document's own insertion, none of it
// page faults after the first report), the face removals (11 + 1.2 ms), the edge compaction (7), the face search
// after the edge removal (3), the vertex removal (7), the partner passes and searches (12) and the undo step (7).
// Measured no faster and left out: a fresh document filled without a layout and handed to the view, the old lines
// removed as a selection instead of the document emptied, room for the report reserved at once, and asking for
// the records ahead in the removed edges' first pass, the vertex compaction and the edge and vertex marks.
// Then after symmetry flip and adjust copy every edge's ends in the working set's pass over the edges (the ends lie
// on the line read for the flag) and the face removal and the face search after the move read that copy instead of
// the edge records (it holds while no edge was written since but by the removal, which writes face sets and borders
// only), and the removal gathers the corners that lose a face by index, each once as it meets them, instead of a
// list of pointers with repeats sorted out afterwards (the same records bit for bit, ZP_BENCH_DIGEST for every
// command, select and the weld, on one thread and on all; the same undo_kB). Timed inside adjust on one thread at
// 101.4k quads (two runs of 10 commands each, medians): the search's list of edge ends 3.4-3.6 -> 1.8-2.1 ms, the
// corners' borders 3.3-3.7 -> 2.6-2.9, the removal's walk 18.2-18.8 -> 17.1-18.6, the working set 7.3-8.2 ->
// 7.8-8.2. The whole commands, one thread, pinned, medians of 26 runs (each the median of 5 repetitions) beside 26
// of the previous build, alternating, the machine shared (load average 2-16 on 8 cores), milliseconds at 9.6k /
// 101.4k quads, growth from the smallest, and the median of the runs' paired ratios new / old:
//   symmetry adjust   13.3 / 160.1  12.0x  ->  14.1 / 152.1  10.8x   (101.4k: 0.953, 9.6k: 1.08)
//   symmetry flip     11.8 / 145.5  12.3x  ->  10.3 / 134.8  13.1x   (101.4k: 0.941, 9.6k: 0.954)
// (the 9.6k runs of one build spread over 8-16 ms, so that their medians and the growths move by 10 % either way).
// Of the removal's walk at 101.4k quads, renumbering the surviving faces' links was about 7 of 19 ms (0.4 of 1.3 at
// 9.6k), measured by leaving it out before the copy: the survivors' corners and slot edges lie on lines no other
// pass of the command reads; leaving out only the look for other edges joining their corners took 3-4 ms off.
// Then after the records shrink (a set on the heap keeps its block's address in its inline slots: vertices 224 ->
// 208 bytes, edges 136 -> 128) and an edge's face set lies beside its ends (the same records bit for bit,
// ZP_BENCH_DIGEST for every command on one thread and on all). One thread, pinned, medians of 9 and 12 runs beside
// as many of the previous build, alternating, in two spells of the machine (the second slower), milliseconds at
// 9.6k / 101.4k quads, first spell; second spell:
//   select symmetric   2.30 / 30.5 -> 2.22 / 29.8;  2.73 / 40.0 -> 2.63 / 35.8
//   symmetry adjust    6.76 / 82.0 -> 7.03 / 80.7;  8.13 / 94.4 -> 8.00 / 106
//   symmetry flip      6.11 / 76.0 -> 6.24 / 70.3;  7.06 / 98.4 -> 6.93 / 94.0
//   symmetry delete    11.5 / 100  -> 11.7 / 100
//   symmetry create                                 9.19 / 245 -> 10.3 / 183
//   weld of the seam                                7.20 / 81.0 -> 6.84 / 67.0
// mostly within the noise of the spells, the larger mesh a little faster more often than not.
#include "kernel/ZpFnv.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/topology/ZpMeshSymmetryPartners.h"
#include "objects/mesh/objectfeatures/ZpMeshModify.h"
#include "objects/mesh/objectfeatures/ZpMeshSelect.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchDigest.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace {

ZpBenchProgram* program = nullptr;
ZpReferenceMesh* parent = nullptr;
// 6 x n^2 quads: 40 -> 9,600, 90 -> 48,600, 130 -> 101,400; an even count puts a ring of vertices exactly on
// the plane x = 0.
constexpr int kDivisions = 90;

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct SceneMesh
{
    SceneMesh()
    {
        mesh = new ZpMesh(QStringLiteral("bench"), parent, 0, program->connection);
        parent->meshes.push_back(mesh);
        program->scene->addObject(mesh, 0);
        modify = new ZpMeshModify(QStringLiteral("modify"), program->connection, mesh);
        mesh->addObjectFeature(modify);
        select = new ZpMeshSelect(QStringLiteral("select"), program->connection, mesh);
        mesh->addObjectFeature(select);
    }
    ~SceneMesh() { program->scene->deleteObject(mesh->id, false); }
    ZpMesh* mesh = nullptr;
    ZpMeshModify* modify = nullptr;
    ZpMeshSelect* select = nullptr;
};

// A cube's surface grid pushed onto the unit sphere; with `leftOnly` only the faces whose corners all have
// x <= 0 (and their vertices).
void buildQuadSphere(ZpMesh* mesh, bool leftOnly, int n = kDivisions)
{
    std::map<std::tuple<int, int, int>, int> index;
    auto vertexAt = [&](int i, int j, int k) {
        const auto key = std::make_tuple(i, j, k);
        auto found = index.find(key);
        if (found != index.end())
            return found->second;
        Vec3 p(2.f * float(i) / float(n) - 1.f, 2.f * float(j) / float(n) - 1.f, 2.f * float(k) / float(n) - 1.f);
        p = p / std::sqrt(dot(p, p));
        if (2 * i == n)
            p.x = 0.f;
        mesh->addVertex(p, p, false);
        const int v = int(mesh->vertices.size()) - 1;
        index.emplace(key, v);
        return v;
    };
    auto quad = [&](int a, int b, int c, int d) {
        for (int v : {a, b, c, d})
            if (leftOnly && mesh->vertices[size_t(v)].position.x > 0.f)
                return;
        mesh->addFaceBlind(4, a, b, c, d);
    };
    for (int s = 0; s < n; ++s)
        for (int t = 0; t < n; ++t) {
            for (int side : {0, n}) {
                const bool flip = side == 0;
                auto face = [&](int a, int b, int c, int d) { flip ? quad(a, d, c, b) : quad(a, b, c, d); };
                face(vertexAt(side, s, t), vertexAt(side, s + 1, t), vertexAt(side, s + 1, t + 1), vertexAt(side, s, t + 1));
                face(vertexAt(s, side, t), vertexAt(s, side, t + 1), vertexAt(s + 1, side, t + 1), vertexAt(s + 1, side, t));
                face(vertexAt(s, t, side), vertexAt(s + 1, t, side), vertexAt(s + 1, t + 1, side), vertexAt(s, t + 1, side));
            }
        }
    if (leftOnly) {
        // Drop the vertices no face uses (the right half).
        std::vector<ZpMeshVertex> kept;
        std::vector<int> renumber(mesh->vertices.size(), -1);
        std::vector<uint8_t> used(mesh->vertices.size(), 0);
        for (const ZpMeshFace& f : mesh->faces)
            for (int k = 0; k < 4; ++k)
                used[size_t(f.corners()[k])] = 1;
        std::vector<ZpMeshFace> faces = mesh->faces;
        for (size_t v = 0; v < mesh->vertices.size(); ++v)
            if (used[v]) {
                renumber[v] = int(kept.size());
                ZpMeshVertex copy;
                copy.position = mesh->vertices[v].position;
                copy.normal = mesh->vertices[v].normal;
                kept.push_back(copy);
            }
        mesh->replaceArrays({}, {}, {}, {});
        for (const ZpMeshVertex& v : kept)
            mesh->addVertex(v.position, v.normal, false);
        for (const ZpMeshFace& f : faces)
            mesh->addFaceBlind(4, renumber[size_t(f.v1)], renumber[size_t(f.v2)], renumber[size_t(f.v3)],
                               renumber[size_t(f.v4)]);
    }
    mesh->buildEdges();
    mesh->buildNormals();
    mesh->calcBorders(false);
    for (ZpMeshVertex& v : mesh->vertices)
        v.needsFaceUpdate = 0;
    mesh->generateRenderData();
}

// Everything whose vertices all lie at x <= 0.
void selectLeftHalf(ZpMesh* mesh)
{
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = v.position.x <= 0.f ? 1 : 0;
    for (ZpMeshEdge& e : mesh->edges)
        e.selected = mesh->vertices[size_t(e.v1)].selected && mesh->vertices[size_t(e.v2)].selected ? 1 : 0;
    for (ZpMeshFace& f : mesh->faces) {
        f.selected = 1;
        for (int k = 0; k < 4; ++k)
            f.selected = f.selected && mesh->vertices[size_t(f.corners()[k])].selected ? 1 : 0;
    }
}

// A digest of what the commands change: the counts, the positions, the edges' ends and the faces' corners.
uint64_t geometryDigest(const ZpMesh* mesh)
{
    ZpFnv d;
    d.addValue(mesh->vertices.size());
    d.addValue(mesh->edges.size());
    d.addValue(mesh->faces.size());
    for (const ZpMeshVertex& v : mesh->vertices.plain())
        d.addValue(v.position);
    for (const ZpMeshEdge& e : mesh->edges.plain()) {
        d.addValue(e.v1);
        d.addValue(e.v2);
    }
    for (const ZpMeshFace& f : mesh->faces.plain())
        d.add(f.corners(), sizeof(int) * size_t(f.nv));
    return d.value;
}

// The worker threads a run may use: its second argument, 0 for all.
std::unique_ptr<tbb::global_control> limitThreads(const benchmark::State& state)
{
    if (state.range(1) <= 0)
        return nullptr;
    return std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, size_t(state.range(1)));
}

void runCommand(benchmark::State& state, const char* button)
{
    const auto threads = limitThreads(state);
    double total = 0.0;
    double undoBytes = 0.0;
    size_t quads = 0;
    int64_t unchanged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto holder = std::make_unique<SceneMesh>();
        buildQuadSphere(holder->mesh, false, int(state.range(0)));
        selectLeftHalf(holder->mesh);
        // The command alone: no projection onto the reference afterwards.
        holder->mesh->setBool(QStringLiteral("modify_symmetryConformAfter"), false);
        quads = holder->mesh->faces.size();
        // The arrays without spare room, as a mesh loaded from a file has them: built record by record, they
        // keep whatever room their last doubling left, which let the command grow them in place at one size
        // and made it move them to larger blocks at another.
        holder->mesh->vertices.shrink_to_fit();
        holder->mesh->edges.shrink_to_fit();
        holder->mesh->faces.shrink_to_fit();
        // As in a session, an earlier capture is there for the command's undo step to share with.
        holder->mesh->createUndoSnapshot();
        const size_t storedBefore = holder->mesh->undoBytesStored();
        const uint64_t digestBefore = geometryDigest(holder->mesh);
        state.ResumeTiming();
        const auto start = Clock::now();
        holder->mesh->onButtonBroadCast(QLatin1String(button));
        total += secondsSince(start);
        state.PauseTiming();
        unchanged += geometryDigest(holder->mesh) == digestBefore || holder->mesh->undoBytesStored() == storedBefore;
        undoBytes += double(holder->mesh->undoBytesStored() - storedBefore);
        zpPrintMeshDigest(button, holder->mesh);
        // Taking the mesh out of the scene is no part of the command.
        holder.reset();
        state.ResumeTiming();
    }
    zpBenchCheck(state, unchanged == 0, "the command changed no vertex, edge or face, or stored no step");
    state.counters["quads"] = double(quads);
    state.counters["seconds"] = total / double(state.iterations());
    state.counters["undo_kB"] = undoBytes / 1024.0 / double(state.iterations());
}

void BM_SymmetryCreate(benchmark::State& state) { runCommand(state, "modify_symmetryCreate"); }
void BM_SymmetryAdjust(benchmark::State& state) { runCommand(state, "modify_symmetryAdjust"); }
void BM_SymmetryDelete(benchmark::State& state) { runCommand(state, "modify_symmetryDelete"); }
void BM_SymmetryFlip(benchmark::State& state) { runCommand(state, "modify_symmetryFlip"); }

// Mirror a half, then weld the doubled ring of seam vertices.
void BM_WeldSeam(benchmark::State& state)
{
    const auto threads = limitThreads(state);
    double total = 0.0;
    double undoBytes = 0.0;
    size_t welded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto holder = std::make_unique<SceneMesh>();
        ZpMesh* mesh = holder->mesh;
        buildQuadSphere(mesh, true, int(state.range(0)));
        selectLeftHalf(mesh);
        mesh->setBool(QStringLiteral("modify_symmetryConformAfter"), false);
        holder->modify->symmetryCreate(false);
        for (ZpMeshVertex& v : mesh->vertices)
            v.selected = v.position.x == 0.f ? 1 : 0;
        for (ZpMeshEdge& e : mesh->edges)
            e.selected = 0;
        for (ZpMeshFace& f : mesh->faces)
            f.selected = 0;
        // The bound (0.0001, against squared distances) pairs only the coincident copies, not seam neighbours.
        mesh->setFloat(QStringLiteral("modify_weldTolerance"), 0.0001f);
        const size_t before = mesh->vertices.size();
        mesh->createUndoSnapshot();
        const size_t storedBefore = mesh->undoBytesStored();
        state.ResumeTiming();
        const auto start = Clock::now();
        mesh->onButtonBroadCast(QStringLiteral("modify_weldVertices"));
        total += secondsSince(start);
        state.PauseTiming();
        welded = before - mesh->vertices.size();
        undoBytes += double(mesh->undoBytesStored() - storedBefore);
        zpPrintMeshDigest("modify_weldVertices", mesh);
        holder.reset();
        state.ResumeTiming();
    }
    zpBenchCheck(state, welded > 0 && undoBytes > 0.0, "the weld joined no vertices");
    state.counters["welded"] = double(welded);
    state.counters["seconds"] = total / double(state.iterations());
    state.counters["undo_kB"] = undoBytes / 1024.0 / double(state.iterations());
}

// The left half selected as a selection command writes it: the selected flags that change, as flag writes (a
// write through a record reference would count as a write of the whole record, and the command's snapshot would
// copy it).
template <class T, class Left>
void selectWhere(ZpRecordArray<T>& records, const Left& left)
{
    for (size_t i = 0; i < records.size(); ++i)
        zpSetChanged(records, i, &T::selected, left(records.plain()[i]) ? 1 : 0);
}

void selectLeftHalfAsCommands(ZpMesh* mesh)
{
    const auto& vertices = mesh->vertices.plain();
    const auto leftVertex = [&](int v) { return vertices[size_t(v)].position.x <= 0.f; };
    selectWhere(mesh->vertices, [](const ZpMeshVertex& v) { return v.position.x <= 0.f; });
    selectWhere(mesh->edges, [&](const ZpMeshEdge& e) { return leftVertex(e.v1) && leftVertex(e.v2); });
    selectWhere(mesh->faces, [&](const ZpMeshFace& f) {
        for (int k = 0; k < f.nv; ++k)
            if (!leftVertex(f.corners()[k]))
                return false;
        return true;
    });
}

// The mirror of the left half's selection: the command selects the right half's vertices, edges and faces
// (and, unless it adds to the selection, deselects the left half's off the plane).
void BM_SelectSymmetryAll(benchmark::State& state)
{
    const auto threads = limitThreads(state);
    SceneMesh holder;
    ZpMesh* mesh = holder.mesh;
    buildQuadSphere(mesh, false, int(state.range(0)));
    // As in a session, and as the modify commands are measured, an earlier capture is there for the command's
    // undo step to share with (the mesh's first one copies every record).
    mesh->createUndoSnapshot();
    double total = 0.0;
    int64_t missed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        selectLeftHalfAsCommands(mesh);
        state.ResumeTiming();
        const auto start = Clock::now();
        mesh->onButtonBroadCast(QStringLiteral("select_symmetryAll"));
        total += secondsSince(start);
        state.PauseTiming();
        // Every vertex right of the plane is the mirror of a selected one.
        for (const ZpMeshVertex& v : mesh->vertices.plain())
            missed += v.position.x > 1e-4f && !v.selected;
        zpPrintMeshDigest("select_symmetryAll", mesh);
        state.ResumeTiming();
    }
    zpBenchCheck(state, missed == 0, "a vertex right of the plane was not selected");
    state.counters["quads"] = double(mesh->faces.size());
    state.counters["seconds"] = total / double(state.iterations());
}

// The partner of every selected vertex of the half (and of a sample of edges and faces): the search over the
// whole mesh per query beside the lookup, same answers required.
void comparePartnerSearches()
{
    SceneMesh holder;
    ZpMesh* mesh = holder.mesh;
    // A smoke run compares on a sphere of about 2.4k quads: the whole-mesh searches take seconds at 48.6k.
    buildQuadSphere(mesh, false, zpBenchSize(kDivisions, 20));
    selectLeftHalf(mesh);
    std::vector<int> vertexQueries, edgeQueries, faceQueries;
    for (size_t v = 0; v < mesh->vertices.size(); ++v)
        if (mesh->vertices[v].selected)
            vertexQueries.push_back(int(v));
    for (size_t e = 0; e < mesh->edges.size() && edgeQueries.size() < 2000; e += 7)
        if (mesh->edges[e].selected)
            edgeQueries.push_back(int(e));
    for (size_t f = 0; f < mesh->faces.size() && faceQueries.size() < 2000; f += 7)
        if (mesh->faces[f].selected)
            faceQueries.push_back(int(f));

    auto start = Clock::now();
    const ZpMeshSymmetryPartners partners(*mesh, -1.0f);
    const double build = secondsSince(start);
    std::vector<int> fast, slow;
    start = Clock::now();
    for (int v : vertexQueries)
        fast.push_back(partners.vertexPartner(mesh->vertices[size_t(v)].position));
    const double fastVertices = secondsSince(start);
    start = Clock::now();
    for (int v : vertexQueries)
        slow.push_back(mesh->findSymClosestVertex(mesh->vertices[size_t(v)].position, -1.0f));
    const double slowVertices = secondsSince(start);
    const bool sameVertices = fast == slow;

    fast.clear();
    slow.clear();
    start = Clock::now();
    for (int e : edgeQueries)
        fast.push_back(partners.edgePartner(e, -1));
    const double fastEdges = secondsSince(start);
    start = Clock::now();
    for (int e : edgeQueries)
        slow.push_back(mesh->findSymClosestEdge(e, -1.0f, -1));
    const double slowEdges = secondsSince(start);
    const bool sameEdges = fast == slow;

    fast.clear();
    slow.clear();
    start = Clock::now();
    for (int f : faceQueries)
        fast.push_back(partners.facePartner(f, -2));
    const double fastFaces = secondsSince(start);
    // The full face search writes a log line per query; the log is part of what it costs.
    start = Clock::now();
    for (int f : faceQueries)
        slow.push_back(mesh->findSymClosestFace(f, -1.0f, -2));
    const double slowFaces = secondsSince(start);
    const bool sameFaces = fast == slow;

    std::printf("Partner search on %zu vertices, %zu edges, %zu quads (lookup built in %.4f s)\n", mesh->vertices.size(),
                mesh->edges.size(), mesh->faces.size(), build);
    auto line = [](const char* kind, size_t n, double all, double tree, bool same) {
        std::printf("  %-8s %6zu queries: whole mesh %.3f s (%.2f us/query), lookup %.4f s (%.3f us/query), "
                    "%.0fx, same answers: %s\n",
                    kind, n, all, all / double(n) * 1e6, tree, tree / double(n) * 1e6, all / tree, same ? "yes" : "NO");
    };
    line("vertices", vertexQueries.size(), slowVertices, fastVertices, sameVertices);
    line("edges", edgeQueries.size(), slowEdges, fastEdges, sameEdges);
    line("faces", faceQueries.size(), slowFaces, fastFaces, sameFaces);
}

// The comparison above as a benchmark of its own, so that a filter naming the commands leaves it out (at 48.6k
// quads its whole-mesh searches take seconds).
void BM_PartnerSearchCompare(benchmark::State& state)
{
    for (auto _ : state)
        comparePartnerSearches();
}

} // namespace

// {sphere divisions (about 10k, 48.6k and 100k quads), threads (1, or 0 for all)}.
BENCHMARK(BM_PartnerSearchCompare)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_SymmetryCreate)->ArgsProduct({{40, 90, 130}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(2));
BENCHMARK(BM_SymmetryAdjust)->ArgsProduct({{40, 90, 130}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(2));
BENCHMARK(BM_SymmetryDelete)->ArgsProduct({{40, 90, 130}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(2));
BENCHMARK(BM_SymmetryFlip)->ArgsProduct({{40, 90, 130}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(2));
BENCHMARK(BM_WeldSeam)->ArgsProduct({{40, 90, 130}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(2));
BENCHMARK(BM_SelectSymmetryAll)->ArgsProduct({{40, 90, 130}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));

int main(int argc, char** argv)
{
    ZpBenchProgram bench(argc, argv);
    if (!bench.isValid())
        return 1;
    program = &bench;
    // A small reference to hang the meshes on; the commands run with conforming off.
    const QString path = bench.filePath("scan.obj");
    if (!zpWriteBenchScanObj(path, zpBenchScan(64, 0.0)))
        return 1;
    parent = new ZpReferenceMesh("scan.obj", path, bench.connection);
    if (!parent->load())
        return 1;
    bench.scene->referenceMeshes.push_back(parent);
    bench.scene->addObject(parent, 0);
    bench.scene->resetSymmetryPlanes();
    // The preferences' default tolerance: with none at all only exact mirror images pair up, so no edge or face
    // of the sphere would find its partner and the commands would skip most of their work.
    bench.scene->symmetryTolerance = 5.f;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
