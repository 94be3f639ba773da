// A uniform grid of numbered points on the ground plane, for finding the points near a place.

#include "PointGrid.h"

#include <algorithm>
#include <cmath>

void FPointGrid::Reset(double Min, double Max, double CellSize)
{
	Origin = Min;
	InverseCellSize = 1.0 / CellSize;
	Columns = std::max(1, int32(std::ceil((Max - Min) * InverseCellSize)));
	Cells.assign(size_t(Columns) * size_t(Columns), {});
}

int32 FPointGrid::Column(double Coordinate) const
{
	const double Cell = std::floor((Coordinate - Origin) * InverseCellSize);
	return Cell <= 0.0 ? 0 : Cell >= double(Columns - 1) ? Columns - 1 : int32(Cell);
}

void FPointGrid::Add(int32 Item, const FVector& At)
{
	Cells[CellOf(At)].push_back(Item);
}

void FPointGrid::Remove(int32 Item, const FVector& At)
{
	std::vector<int32>& Cell = Cells[CellOf(At)];
	const auto Found = std::find(Cell.begin(), Cell.end(), Item);
	if (Found != Cell.end())
	{
		// Order within a cell carries no meaning: the last item takes the place of the removed one.
		*Found = Cell.back();
		Cell.pop_back();
	}
}

void FPointGrid::Move(int32 Item, const FVector& From, const FVector& To)
{
	if (CellOf(From) != CellOf(To))
	{
		Remove(Item, From);
		Add(Item, To);
	}
}
