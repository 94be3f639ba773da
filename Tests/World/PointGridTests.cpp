// The world's point grid: its queries find what a scan of every point finds, while points move in, across and out of the grounds.
#include "PointGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace
{
	struct FGridCase
	{
		const char* Name;
		double Min;
		double Max;
		double CellSize;
		/** Points spread this far beyond the covered area, where they count as in the border cells. */
		double Spill;
		double Radius;
		int32 Points;
	};

	class PointGridTest : public testing::TestWithParam<FGridCase>
	{
	};

	/** Every point within Radius of At is visited exactly once, and nothing that left the grid is. */
	void ExpectQueryMatchesScan(const FPointGrid& Grid, const std::vector<FVector>& Points, const std::vector<bool>& bPresent, const FVector& At, double Radius)
	{
		std::map<int32, int32> Visits;
		Grid.ForEachNear(At, Radius, [&](int32 Item) { ++Visits[Item]; });
		for (const auto& [Item, Count] : Visits)
		{
			EXPECT_TRUE(bPresent[size_t(Item)]) << "item " << Item << " was removed but is still found";
			EXPECT_EQ(Count, 1) << "item " << Item << " is visited more than once";
		}
		for (int32 Item = 0; Item < int32(Points.size()); ++Item)
		{
			if (bPresent[size_t(Item)] && FVector::Dist(Points[size_t(Item)], At) <= Radius)
			{
				EXPECT_EQ(Visits.count(Item), 1u) << "item " << Item << " is within reach but not found";
			}
		}
	}

	TEST_P(PointGridTest, FindsWhatAScanFindsWhilePointsMoveAndLeave)
	{
		const FGridCase& Case = GetParam();
		std::mt19937 Random(7);
		std::uniform_real_distribution<double> Anywhere(Case.Min - Case.Spill, Case.Max + Case.Spill);
		std::uniform_real_distribution<double> Step(-Case.CellSize, Case.CellSize);
		FPointGrid Grid;
		Grid.Reset(Case.Min, Case.Max, Case.CellSize);
		std::vector<FVector> Points;
		std::vector<bool> bPresent;
		for (int32 Item = 0; Item < Case.Points; ++Item)
		{
			Points.push_back(FVector(Anywhere(Random), Anywhere(Random), 0.0));
			bPresent.push_back(true);
			Grid.Add(Item, Points.back());
		}
		for (int32 Round = 0; Round < 200; ++Round)
		{
			for (int32 Item = 0; Item < Case.Points; ++Item)
			{
				if (!bPresent[size_t(Item)])
				{
					continue;
				}
				// Small steps mostly stay in a cell; every seventh point jumps anywhere, as a struck intruder does.
				const FVector To = Item % 7 == Round % 7 ? FVector(Anywhere(Random), Anywhere(Random), 0.0)
														 : Points[size_t(Item)] + FVector(Step(Random), Step(Random), 0.0);
				Grid.Move(Item, Points[size_t(Item)], To);
				Points[size_t(Item)] = To;
			}
			if (Round % 20 == 10)
			{
				// A point leaves, as a guard leaving play does; the cell it leaves may become empty.
				const int32 Leaving = int32(Random() % uint32(Case.Points));
				if (bPresent[size_t(Leaving)])
				{
					Grid.Remove(Leaving, Points[size_t(Leaving)]);
					bPresent[size_t(Leaving)] = false;
				}
			}
			for (int32 Query = 0; Query < 10; ++Query)
			{
				ExpectQueryMatchesScan(Grid, Points, bPresent, FVector(Anywhere(Random), Anywhere(Random), 0.0), Case.Radius);
			}
			if (HasFailure())
			{
				return;
			}
		}
	}

	INSTANTIATE_TEST_SUITE_P(Grids, PointGridTest,
		testing::Values(FGridCase{"SparseSmallQueries", -25.0, 500.0, 25.0, 40.0, 15.0, 40},
			FGridCase{"CrowdedWideQueries", -25.0, 250.0, 25.0, 10.0, 40.0, 300},
			FGridCase{"OneCell", -25.0, 0.0, 25.0, 30.0, 10.0, 20},
			FGridCase{"QueriesWiderThanTheGrounds", 0.0, 100.0, 25.0, 60.0, 150.0, 50}),
		[](const testing::TestParamInfo<FGridCase>& Info) { return std::string(Info.param.Name); });
}
