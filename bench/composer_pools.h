/*
 * Builds small graphs of IR and MIX rows in memory, without reading audio files. Rows refer to
 * each other by their position in the returned vector, and -1 stands for the INPUT, so the order
 * of the pushes is part of each graph. The pool builder appends rows through the two row helpers,
 * then changes single fields by index once those rows exist.
 */
#pragma once
// Example IR pools for the composer's pictures and benchmarks.

#include <cmath>
#include <string>
#include <vector>

#include "dsp/cab_sim_ir_row.h"

namespace vorlex::bench {

// `samples` is a count at the fixed 48 kHz rate, so 4 * 48000 gives a 4 s IR; each call fills a
// buffer of its own.
inline VorlexCabSimIRRow ExampleIRRow(const std::string& name, int input, std::size_t samples) {
  VorlexCabSimIRRow row;
  row.nodeType = CabSimNodeType::IR;
  row.name = name;
  row.sampleRate = 48000.0;
  row.inputIndex = input;
  std::vector<double> ir(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    ir[i] = std::exp(-static_cast<double>(i) / 2000.0) * ((i % 7) - 3) / 3.0;
  }
  row.samples = std::move(ir);
  return row;
}

inline VorlexCabSimIRRow ExampleMixRow(int a, int b, double position) {
  VorlexCabSimIRRow row;
  row.nodeType = CabSimNodeType::MIX;
  row.name = "mix";
  row.mixInputA = a;
  row.mixInputB = b;
  row.mixPosition = position;
  return row;
}

// "single", "chain" (IR into IR into a MIX with the INPUT), "mix" (two parallel IRs mixed,
// a third in series), "invalid" (a cycle), "noout", "parallel8" (8 IRs side by side), and
// "rows64" (64 rows: 16 chains of IR, IR, IR, MIX). `samples` per IR row.
inline std::vector<VorlexCabSimIRRow> ExamplePool(const std::string& kind, std::size_t samples) {
  // A `kind` that matches no branch returns an empty pool, with no error.
  std::vector<VorlexCabSimIRRow> rows;
  if (kind == "single") {
    rows.push_back(ExampleIRRow("Closed Back 4x12 SM57 Cap Edge.wav", -1, samples));
  } else if (kind == "chain" || kind == "noout") {
    rows.push_back(ExampleIRRow("Open Back 2x12 Ribbon.wav", -1, samples));
    rows.push_back(ExampleIRRow("Room Tail Medium.WAV", 0, samples));
    rows.push_back(ExampleMixRow(1, -1, 0.3));
    rows[1].hpfEnabled = true;
    rows[1].hpfHz = 80;
    rows[1].lpfEnabled = true;
    rows[1].lpfHz = 12000;
    rows[1].truncationEnabled = true;
    rows[1].truncationFadeOut = true;
    rows[1].truncationSeconds = 0.5;
    rows[1].gainDb = -3.5;
    // "chain" and "noout" differ only in the MIX row's output; in "noout" no row has one.
    rows[0].outEnabled = rows[1].outEnabled = false;
    rows[2].outEnabled = kind == "chain";
  } else if (kind == "mix") {
    rows.push_back(ExampleIRRow("V30 Close.wav", -1, samples));
    rows.push_back(ExampleIRRow("Greenback Far Field Condenser 1m Off Axis.wav", -1, samples));
    rows.push_back(ExampleMixRow(1, 0, 0.65));
    rows.push_back(ExampleIRRow("Plate Short.wav", 2, samples));
    // Taps row 1 ahead of the mix, so row 1 feeds both rows 2 and 4.
    rows.push_back(ExampleIRRow("Direct Cab Sim.wav", 1, samples));
    rows[0].outEnabled = rows[1].outEnabled = rows[2].outEnabled = false;
    rows[0].phaseInverted = true;
    rows[1].mptEnabled = true;
    rows[3].blend = 0.4;
  } else if (kind == "invalid") {
    // Rows 0 and 1 take each other as input A, which closes the cycle; row 2 stays outside it.
    rows.push_back(ExampleMixRow(1, -1, 0.5));
    rows.push_back(ExampleMixRow(0, -1, 0.5));
    rows.push_back(ExampleIRRow("Alone.wav", -1, samples));
  } else if (kind == "parallel8") {
    for (int i = 0; i < 8; ++i) {
      rows.push_back(ExampleIRRow("Mic " + std::to_string(i + 1) + ".wav", -1, samples));
    }
  } else if (kind == "rows64") {
    for (int c = 0; c < 16; ++c) {
      // Chain c = 1 has base 4: row 5 reads row 4, and row 7 mixes rows 5 and 6. No chain refers
      // to another, so cutting the pool to a multiple of four rows leaves every index valid.
      const int base = 4 * c;
      rows.push_back(ExampleIRRow("Cab " + std::to_string(c + 1) + " close.wav", -1, samples));
      rows.push_back(ExampleIRRow("Cab " + std::to_string(c + 1) + " room.wav", base, samples));
      rows.push_back(ExampleIRRow("Cab " + std::to_string(c + 1) + " far.wav", -1, samples));
      rows.push_back(ExampleMixRow(base + 1, base + 2, 0.5));
      for (int k = 0; k < 3; ++k) rows[base + k].outEnabled = false;
    }
  }
  return rows;
}

}  // namespace vorlex::bench
