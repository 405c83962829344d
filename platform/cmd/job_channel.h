// The job channel between a parallel build and the command processor of one
// of its slots, which stays for the whole build: a pair of packet sockets.
// The build sends each job as one packet that carries the descriptor the
// job's output goes to; the processor answers each with the job's exit code
// once the job has ended and its own copies of that output are closed.
#pragma once

// Makes the pair, both ends close-on-exec: ends[0] the build's, ends[1] the
// processor's. False when the host gives none.
bool open_job_channel(int ends[2]);

// Sends a job whose standard output and error go to output (a descriptor of
// the caller's, which it keeps). False when the processor is gone.
bool send_job(int channel, int output);

// Takes the next job off the channel, waiting for it: 1 with its output
// descriptor (close-on-exec, the caller's to close) in output; 0 when the
// build has closed the channel; -1 when the channel fails.
int receive_job(int channel, int& output);

// Answers the job that has ended with its exit code (0..255). False when the
// build is gone.
bool send_job_end(int channel, int code);

// Takes a job's end off the channel without waiting: 1 with its exit code in
// code; 0 when the processor has gone (its end of the channel is closed);
// -1 when nothing has come yet.
int receive_job_end(int channel, int& code);
